#include "platform/RuntimeFolder.h"
#include "platform/SingleInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using quillon::SingleInstanceLock;
using State = SingleInstanceLock::State;

class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOverride = qgetenv("QUILLON_RUNTIME_DIR");
    savedXdg = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("QUILLON_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    restore("QUILLON_RUNTIME_DIR", savedOverride);
    restore("XDG_RUNTIME_DIR", savedXdg);
  }
  static void restore(const char* name, const QByteArray& value) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  QString sub(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
  static mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
  }

  QTemporaryDir root;
  QByteArray savedOverride;
  QByteArray savedXdg;
};

TEST_F(RuntimeFolder, TheOverrideIsCreatedForThisUserAlone) {
  qputenv("QUILLON_RUNTIME_DIR", (sub("run") + "/").toUtf8());
  QString error;
  EXPECT_EQ(quillon::runtimeFolder(&error), sub("run")) << error.toStdString();
  EXPECT_EQ(modeOf(sub("run")), 0700u);
}

TEST_F(RuntimeFolder, AFolderOthersMayEnterIsRefused) {
  ASSERT_TRUE(QDir().mkdir(sub("open")));
  ::chmod(QFile::encodeName(sub("open")).constData(), 0755);
  qputenv("QUILLON_RUNTIME_DIR", sub("open").toUtf8());
  QString error;
  EXPECT_TRUE(quillon::runtimeFolder(&error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("open to other users"))) << error.toStdString();
}

TEST_F(RuntimeFolder, ALinkOrAFileIsRefused) {
  ASSERT_TRUE(QDir().mkdir(sub("real")));
  ::chmod(QFile::encodeName(sub("real")).constData(), 0700);
  ASSERT_TRUE(QFile::link(sub("real"), sub("link")));
  ASSERT_TRUE(QFile(sub("file")).open(QIODevice::WriteOnly));
  for (const char* name : {"link", "file"}) {
    qputenv("QUILLON_RUNTIME_DIR", sub(name).toUtf8());
    QString error;
    EXPECT_TRUE(quillon::runtimeFolder(&error).isEmpty()) << name;
    EXPECT_TRUE(error.contains(QStringLiteral("not a directory"))) << error.toStdString();
  }
}

TEST_F(RuntimeFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ASSERT_TRUE(QDir().mkdir(sub("theirs")));
  ::chmod(QFile::encodeName(sub("theirs")).constData(), 0700);
  ASSERT_EQ(::chown(QFile::encodeName(sub("theirs")).constData(), 65534, 65534), 0);
  qputenv("QUILLON_RUNTIME_DIR", sub("theirs").toUtf8());
  QString error;
  EXPECT_TRUE(quillon::runtimeFolder(&error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("another user"))) << error.toStdString();
}

TEST_F(RuntimeFolder, XdgIsUsedWhenItPassesAndPassedOverWhenNot) {
  ASSERT_TRUE(QDir().mkdir(sub("xdg")));
  ::chmod(QFile::encodeName(sub("xdg")).constData(), 0700);
  qputenv("XDG_RUNTIME_DIR", sub("xdg").toUtf8());
  EXPECT_EQ(quillon::runtimeFolder(), sub("xdg"));

  ::chmod(QFile::encodeName(sub("xdg")).constData(), 0777);
  const QString own = QStringLiteral("/tmp/quillon-%1").arg(::geteuid());
  EXPECT_EQ(quillon::runtimeFolder(), own);
  EXPECT_EQ(modeOf(own), 0700u);
}

class InstanceLock : public ::testing::Test {
 protected:
  QTemporaryDir folder;
};

TEST_F(InstanceLock, OneHolderAtATime) {
  auto first = std::make_unique<SingleInstanceLock>("Quillon", folder.path());
  EXPECT_EQ(first->state(), State::Held);
  EXPECT_EQ(SingleInstanceLock("Quillon", folder.path()).state(), State::HeldElsewhere);
  EXPECT_EQ(SingleInstanceLock("Other", folder.path()).state(), State::Held);
  first.reset();
  EXPECT_EQ(SingleInstanceLock("Quillon", folder.path()).state(), State::Held);
}

TEST_F(InstanceLock, AProgramStartedWhileHeldDoesNotKeepIt) {
  auto lock = std::make_unique<SingleInstanceLock>("Quillon", folder.path());
  ASSERT_EQ(lock->state(), State::Held);
  QProcess child;
  child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(child.waitForStarted());
  lock.reset();
  EXPECT_EQ(SingleInstanceLock("Quillon", folder.path()).state(), State::Held);
  child.kill();
  child.waitForFinished();
}

TEST_F(InstanceLock, NoFolderFails) {
  const SingleInstanceLock lock("Quillon", folder.path() + QStringLiteral("/missing"));
  EXPECT_EQ(lock.state(), State::Failed);
  EXPECT_FALSE(lock.errorString().isEmpty());
}

}  // namespace
