/*
 * Tests runtimeFolder and SingleInstanceLock. runtimeFolder tries QUILLON_RUNTIME_DIR, then
 * XDG_RUNTIME_DIR, then /tmp/quillon-<euid>, and accepts only a real directory owned by this user
 * that is not open to others. It reports why a folder was refused through an optional error
 * string. SingleInstanceLock takes a name and a folder and reports Held, HeldElsewhere or Failed.
 */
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
  // Both variables are cleared for each test, so the machine's own settings can't pick the folder;
  // TearDown puts them back.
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
    // A null array records a variable that was unset when SetUp ran, as opposed to one set to
    // empty.
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  QString sub(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
  QString folder(const QString& name, mode_t mode) const {
    QDir().mkdir(sub(name));
    ::chmod(QFile::encodeName(sub(name)).constData(), mode);
    return sub(name);
  }
  static mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Keeps only the permission bits. lstat describes a symlink itself rather than its target, and
    // the zeroed struct gives 0 if the call fails.
    return st.st_mode & 0777;
  }
  static void expectRefused(const QString& path, const QString& why) {
    qputenv("QUILLON_RUNTIME_DIR", path.toUtf8());
    QString error;
    EXPECT_TRUE(quillon::runtimeFolder(&error).isEmpty()) << path.toStdString();
    EXPECT_TRUE(error.contains(why)) << error.toStdString();
  }

  QTemporaryDir root;
  QByteArray savedOverride;
  QByteArray savedXdg;
};

TEST_F(RuntimeFolder, TheOverrideIsCreatedForThisUserAlone) {
  // The trailing slash must be dropped from the result, and the missing folder created with mode
  // 0700.
  qputenv("QUILLON_RUNTIME_DIR", (sub("run") + "/").toUtf8());
  QString error;
  EXPECT_EQ(quillon::runtimeFolder(&error), sub("run")) << error.toStdString();
  EXPECT_EQ(modeOf(sub("run")), 0700u);
}

TEST_F(RuntimeFolder, AFolderThatIsNotOursAloneIsRefused) {
  expectRefused(folder("open", 0755), QStringLiteral("open to other users"));
  // A link to a private folder is still refused as not a directory, so the check does not follow
  // links.
  ASSERT_TRUE(QFile::link(folder("real", 0700), sub("link")));
  expectRefused(sub("link"), QStringLiteral("not a directory"));
  ASSERT_TRUE(QFile(sub("file")).open(QIODevice::WriteOnly));
  expectRefused(sub("file"), QStringLiteral("not a directory"));
}

TEST_F(RuntimeFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  // Gives the folder to UID and GID 65534; only root can hand a folder to another account.
  ASSERT_EQ(::chown(QFile::encodeName(folder("theirs", 0700)).constData(), 65534, 65534), 0);
  expectRefused(sub("theirs"), QStringLiteral("another user"));
}

TEST_F(RuntimeFolder, XdgIsUsedWhenItPassesAndPassedOverWhenNot) {
  qputenv("XDG_RUNTIME_DIR", folder("xdg", 0700).toUtf8());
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
  // A second lock of the same name in the same folder reports HeldElsewhere even within this
  // process; a different name is independent.
  EXPECT_EQ(SingleInstanceLock("Quillon", folder.path()).state(), State::HeldElsewhere);
  EXPECT_EQ(SingleInstanceLock("Other", folder.path()).state(), State::Held);
  first.reset();
  EXPECT_EQ(SingleInstanceLock("Quillon", folder.path()).state(), State::Held);
}

// The child starts while the lock is held. A fresh lock succeeding after the release shows the
// child did not keep the lock.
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
  // A folder that does not exist gives Failed along with a non-empty error string.
  const SingleInstanceLock lock("Quillon", folder.path() + QStringLiteral("/missing"));
  EXPECT_EQ(lock.state(), State::Failed);
  EXPECT_FALSE(lock.errorString().isEmpty());
}

}  // namespace
