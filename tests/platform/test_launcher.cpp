// The system launcher, starting a probe program that writes down what it got: its
// arguments, its signal state, its descriptors and whose child it is.
#include "platform/SystemLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PollUntil.h"
#include "QStringPrinter.h"

namespace {

constexpr int kProbeWaitMs = 30000;
constexpr int kStrayFd = 200;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitForFile(const QString& path) {
  return testwait::PollUntil([&] { return QFile::exists(path); }, std::chrono::milliseconds(kProbeWaitMs),
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

// Whether `signal` is set in the hexadecimal mask of a /proc status line "Name:".
bool InMask(const QByteArray& status, const char* name, int signal) {
  for (const QByteArray& line : status.split('\n')) {
    if (line.startsWith(name)) return (line.mid(qstrlen(name)).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
  }
  ADD_FAILURE() << "no " << name << " line";
  return true;
}

class SystemLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A folder with a blank in its name.
    probe = dir.path() + QStringLiteral("/probe dir/launch probe");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/probe dir")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LAUNCH_PROBE), probe));
    out = dir.path() + QStringLiteral("/out");
    qputenv("PROBE_OUT", QFile::encodeName(out));
  }

  QTemporaryDir dir;
  QString probe;
  QString out;
  quillon::SystemLauncher launcher;
};

// Started from a thread whose mask blocks a signal, with a signal ignored and a
// descriptor open without close-on-exec, as grabkit's reactor thread might be.
TEST_F(SystemLauncherTest, StartsTheProgramDetachedWithItsArgumentsAsTheyStand) {
  const QStringList arguments{QStringLiteral("two words"), QStringLiteral("$(touch pwned)"), QStringLiteral("a;b|c&"),
                              QStringLiteral("'q'\"\\"), QString(), QString::fromUtf8("中文 参数"), QStringLiteral("/r")};
  ASSERT_EQ(dup2(STDERR_FILENO, kStrayFd), kStrayFd);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous), 0);
  bool started = false;
  QString whyNot;
  std::thread([&] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    started = launcher.StartProgram(probe, arguments, &whyNot);
  }).join();
  sigaction(SIGUSR2, &previous, nullptr);
  close(kStrayFd);
  ASSERT_TRUE(started) << whyNot.toStdString();
  // The middle process is gone already: no child of ours is left behind.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(WaitForFile(out + QStringLiteral(".done")));
  QByteArray expected;
  for (const QString& argument : arguments) expected += argument.toUtf8() + '\0';
  EXPECT_EQ(Read(out + QStringLiteral(".args")), expected);
  EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));

  const QByteArray status = Read(out + QStringLiteral(".status"));
  EXPECT_FALSE(InMask(status, "SigBlk:", SIGUSR1));
  EXPECT_FALSE(InMask(status, "SigIgn:", SIGUSR2));
  const QList<QByteArray> fds = Read(out + QStringLiteral(".fds")).split('\n');
  EXPECT_FALSE(fds.contains(QByteArray::number(kStrayFd)));

  // "pid (comm) state ppid pgrp session ...": not our child, not in our session.
  const QByteArray stat = Read(out + QStringLiteral(".stat"));
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  ASSERT_GE(fields.size(), 4);
  EXPECT_NE(fields[1].toInt(), getpid());
  EXPECT_NE(fields[3].toInt(), getsid(0));
}

TEST_F(SystemLauncherTest, WhatCannotStartIsReportedWithTheReason) {
  const QString plain = dir.path() + QStringLiteral("/plain.sh");
  QFile file(plain);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n");
  file.close();
  const struct {
    const char* what;
    QString program;
    QStringList arguments;
  } cases[] = {
      {"missing", dir.path() + QStringLiteral("/none"), {}},
      {"not executable", plain, {}},
      {"a folder", dir.path(), {}},
      {"nothing named", QString(), {}},
      {"a NUL in an argument", probe, {QStringLiteral("a") + QChar(0) + QStringLiteral("b")}},
  };
  for (const auto& c : cases) {
    QString whyNot;
    EXPECT_FALSE(launcher.StartProgram(c.program, c.arguments, &whyNot)) << c.what;
    EXPECT_FALSE(whyNot.isEmpty()) << c.what;
    EXPECT_FALSE(launcher.StartProgram(c.program, c.arguments, nullptr)) << c.what;
  }
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_FALSE(QFile::exists(out + QStringLiteral(".done")));
}

}  // namespace
