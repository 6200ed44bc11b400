/*
 * Tests RegistryStore, which keeps uninstall registry keys as .ini files under a root folder, one
 * file per sub-key, with values in a [values] section stored as GBK. openUninstallKey gives an
 * optional Key whose readString takes a buffer size in UTF-16 units, and setUninstallString
 * rewrites a key file. A fixture gives each test a fresh temporary root, and ScopedEnv sets the
 * variables that defaultRoot reads. The tests cover matching without regard to case, line parsing,
 * the length limit, refused sub-keys, names and values, in-place edits, readers racing writers,
 * and the choice of root.
 */
#include "platform/Gbk.h"
#include "platform/RegistryStore.h"

#include "InStep.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using quillon::RegistryStore;

namespace {

// Path below the store's root that holds one .ini file per sub-key; each registry level is a
// directory.
const QString kUninstallPath = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall");
// Buffer size passed to readString, in UTF-16 units: a 259-unit value fits and a 260-unit value
// does not.
constexpr int kBuffer = 260;

// Turns the two kinds of failure into marker strings, so EXPECT_EQ can tell a key that did not
// open ("<no key>") from a missing or too-long value ("<absent>").
QString read(const RegistryStore& store, const QString& subKey, const QString& name) {
  const std::optional<RegistryStore::Key> key = store.openUninstallKey(subKey);
  if (!key) return QStringLiteral("<no key>");
  return key->readString(name, kBuffer).value_or(QStringLiteral("<absent>"));
}

// Sets an environment variable for one scope; "unset" when `value` is null.
class ScopedEnv {
 public:
  // Saves both whether the variable was set and its old bytes, because unset and set-to-empty
  // differ and the destructor must bring back the exact former state. Only the name pointer is
  // kept, so the name must outlive the object; every use here passes a string literal.
  ScopedEnv(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value) qputenv(name, value);
    else qunsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Each test gets a new temporary directory. The store's root is its "registry" subfolder, which
// the fixture itself does not create.
class RegistryStoreTest : public ::testing::Test {
 protected:
  QString root() const { return dir.path() + QStringLiteral("/registry"); }
  QString keyFolder() const { return root() + QLatin1Char('/') + kUninstallPath; }

  void writeRaw(const QString& relative, const QByteArray& bytes) {
    const QString path = root() + QLatin1Char('/') + relative;
    // Creates every missing parent of the target by cutting the path at its last slash. An ASSERT
    // in a void helper returns only from the helper, so the calling test goes on after a failed
    // write.
    ASSERT_TRUE(QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/')))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  void writeKey(const QString& fileName, const QByteArray& bytes) { writeRaw(kUninstallPath + QLatin1Char('/') + fileName, bytes); }

  QByteArray fileBytes(const QString& fileName) const {
    QFile file(keyFolder() + QLatin1Char('/') + fileName);
    // Returns a marker instead of an empty array, so a file that was never created can't pass as
    // an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir dir;
  // Declared after dir, so it is built after the directory whose path root() reads.
  RegistryStore store{root()};
};

// Runs the shell recipe end to end: the script writes a temporary file and renames it. The store
// is then built from defaultRoot(), so QUILLON_REGISTRY, which is set for the script and still set
// here, must lead both the script and the store to the same folder.
TEST_F(RegistryStoreTest, ReadsAnEntryAsAnInstallerScriptWritesIt) {
  // The recipe of the README, GBK name included ("行情" is D0D0 C7E9 in GBK).
  const QByteArray script =
      "root=\"${QUILLON_REGISTRY:-${XDG_DATA_HOME:-$HOME/.local/share}/quillon/registry}\"\n"
      "key=\"$root/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall\"\n"
      "mkdir -p \"$key\"\n"
      "printf '[values]\\nDisplayName=%s\\nDisplayVersion=%s\\nInstallLocation=%s\\nUninstallString=%s\\n' \\\n"
      "  \"$(printf '\\320\\320\\307\\351')\" 2.1.0 /opt/quote/ '\"/opt/quote/uninstall.sh\" --quiet' \\\n"
      "  > \"$key/QuoteClient.ini.tmp\"\n"
      "mv \"$key/QuoteClient.ini.tmp\" \"$key/QuoteClient.ini\"\n";
  const QString scriptPath = dir.path() + QStringLiteral("/install.sh");
  QFile file(scriptPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(script);
  file.close();

  // The UTF-8 buffer is a temporary that lasts to the end of this statement; qputenv in the
  // constructor copies it into the environment before then.
  const ScopedEnv env("QUILLON_REGISTRY", root().toUtf8().constData());
  QProcess shell;
  shell.start(QStringLiteral("/bin/sh"), {scriptPath});
  ASSERT_TRUE(shell.waitForFinished(testwait::ScaledMs(60000)));
  ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();

  const RegistryStore fromEnvironment(RegistryStore::defaultRoot());
  EXPECT_EQ(read(fromEnvironment, QStringLiteral("QuoteClient"), QStringLiteral("DisplayName")), QStringLiteral("行情"));
  EXPECT_EQ(read(fromEnvironment, QStringLiteral("QuoteClient"), QStringLiteral("DisplayVersion")), "2.1.0");
  EXPECT_EQ(read(fromEnvironment, QStringLiteral("QuoteClient"), QStringLiteral("InstallLocation")), "/opt/quote/");
  EXPECT_EQ(read(fromEnvironment, QStringLiteral("QuoteClient"), QStringLiteral("UninstallString")),
            "\"/opt/quote/uninstall.sh\" --quiet");
}

// The file sits under lower-case folders (WINDOWS excepted), has CRLF line ends and a "[Values]"
// header, and is read under nine spellings of sub-key and value name. A longer name that merely
// starts with the key must still find nothing.
TEST_F(RegistryStoreTest, KeyAndValueNamesMatchWithoutRegardToCase) {
  // Folders spelled otherwise than the store spells them, a CRLF file, a mixed-case section.
  writeRaw(QStringLiteral("hkey_local_machine/software/microsoft/WINDOWS/currentversion/uninstall/TradeClient.ini"),
           "[Values]\r\nInstallLocation=/opt/trade/\r\n");
  for (const char* subKey : {"TradeClient", "tradeclient", "TRADECLIENT"}) {
    for (const char* name : {"InstallLocation", "installlocation", "INSTALLLOCATION"}) {
      EXPECT_EQ(read(store, QLatin1String(subKey), QLatin1String(name)), "/opt/trade/") << subKey << " " << name;
    }
  }
  EXPECT_EQ(read(store, QStringLiteral("TradeClient2"), QStringLiteral("InstallLocation")), "<no key>");
}

// Only lines inside [values] count: the same name under [other] before it or [more] after it is
// invisible. Comment lines and lines without '=' are skipped. Blanks around the name go but blanks
// in the value stay, a later duplicate wins, and only the first '=' splits, so "--mode=quiet"
// stays in the value.
TEST_F(RegistryStoreTest, ReadsTheValuesSectionLineByLine) {
  writeKey(QStringLiteral("Client.ini"),
           "; written by hand\n"
           "[other]\n"
           "DisplayVersion=9.9\n"
           "[values]\n"
           "Empty=\n"
           "  Spaced  =  keeps its blanks \n"
           "# DisplayVersion=0.1\n"
           "no equals sign\n"
           "Twice=first\n"
           "Twice=second\n"
           "UninstallString=\"/opt/a b/un.sh\" --mode=quiet\n"
           "[more]\n"
           "Late=outside\n");
  const QString key = QStringLiteral("Client");
  EXPECT_EQ(read(store, key, QStringLiteral("Empty")), "");
  EXPECT_EQ(read(store, key, QStringLiteral("Missing")), "<absent>");
  EXPECT_EQ(read(store, key, QStringLiteral("Spaced")), "  keeps its blanks ");
  EXPECT_EQ(read(store, key, QStringLiteral("DisplayVersion")), "<absent>");
  EXPECT_EQ(read(store, key, QStringLiteral("Twice")), "second");
  EXPECT_EQ(read(store, key, QStringLiteral("UninstallString")), "\"/opt/a b/un.sh\" --mode=quiet");
  EXPECT_EQ(read(store, key, QStringLiteral("Late")), "<absent>");
}

// The limit counts UTF-16 units, as kBuffer does, not bytes. Each Han character here is one unit
// but two GBK bytes, so 259 of them (518 bytes) fit while 260 do not.
TEST_F(RegistryStoreTest, AValueOf260UnitsOrMoreDoesNotFitTheBuffer) {
  const QString han = QStringLiteral("行");
  struct Case {
    QString value;
    bool fits;
  } cases[] = {
      {QString(259, QLatin1Char('x')), true},
      {QString(260, QLatin1Char('x')), false},
      {QString(600, QLatin1Char('x')), false},
      {han.repeated(259), true},  // 518 bytes of GBK: units count, not bytes
      {han.repeated(260), false},
  };
  for (const Case& c : cases) {
    // The same file is rewritten for each case, and the key is reopened after every write.
    writeKey(QStringLiteral("Long.ini"), "[values]\nValue=" + quillon::toGbk(c.value) + "\n");
    const std::optional<RegistryStore::Key> key = store.openUninstallKey(QStringLiteral("Long"));
    ASSERT_TRUE(key);
    const std::optional<QString> value = key->readString(QStringLiteral("Value"), kBuffer);
    EXPECT_EQ(value.has_value(), c.fits) << c.value.size();
    if (c.fits && value) {
      EXPECT_EQ(*value, c.value);
    }
  }
}

// A sub-key that is empty, holds a slash, backslash, NUL or "..", or is absolute is refused by the
// validator, by reading and by writing. The folder listing afterwards shows that no refused write
// created anything, and a name with braces, spaces, a dot and Han characters is still valid.
TEST_F(RegistryStoreTest, RefusesSubKeysThatCouldLeaveTheUninstallFolder) {
  // A key beside the Uninstall folder that a climbing sub-key would reach.
  writeRaw(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Secret.ini"), "[values]\nX=1\n");
  writeKey(QStringLiteral("Plain.ini"), "[values]\nX=1\n");
  const QString refused[] = {QString(),
                             QStringLiteral(".."),
                             QStringLiteral("../Secret"),
                             QStringLiteral("..\\Secret"),
                             QStringLiteral("a/b"),
                             QStringLiteral("/etc/passwd"),
                             QStringLiteral("Plain\\"),
                             QStringLiteral("x..y"),
                             QString::fromUtf16(u"Plain\0.ini", 10)};
  for (const QString& subKey : refused) {
    EXPECT_FALSE(RegistryStore::isValidSubKey(subKey)) << subKey.toStdString();
    EXPECT_FALSE(store.openUninstallKey(subKey)) << subKey.toStdString();
    EXPECT_FALSE(store.setUninstallString(subKey, QStringLiteral("X"), QStringLiteral("2"))) << subKey.toStdString();
  }
  EXPECT_EQ(QDir(keyFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Plain.ini"});
  EXPECT_EQ(read(store, QStringLiteral("Plain"), QStringLiteral("X")), "1");
  EXPECT_TRUE(RegistryStore::isValidSubKey(QStringLiteral("{6F1C-22} 客户端 v1.2")));
}

// A new key becomes a file holding a [values] header and the GBK value. In an existing file, a
// value is replaced at its first spelling and a later line with the same name in other case is
// dropped. A new name goes after the section's last entry, before the blank line, and lines
// outside the section are kept.
TEST_F(RegistryStoreTest, WritesCreateTheKeyAndKeepEveryOtherLine) {
  ASSERT_TRUE(store.setUninstallString(QStringLiteral("New"), QStringLiteral("DisplayName"), QStringLiteral("资讯")));
  EXPECT_EQ(fileBytes(QStringLiteral("New.ini")), "[values]\nDisplayName=" + quillon::toGbk(QStringLiteral("资讯")) + "\n");
  EXPECT_EQ(read(store, QStringLiteral("new"), QStringLiteral("displayname")), QStringLiteral("资讯"));

  writeKey(QStringLiteral("Client.ini"),
           "; by the installer\n"
           "[values]\n"
           "InstallLocation=/old/\n"
           "installlocation=/older/\n"
           "DisplayVersion=1.0\n"
           "\n"
           "[other]\n"
           "Keep=me\n");
  ASSERT_TRUE(store.setUninstallString(QStringLiteral("CLIENT"), QStringLiteral("InstallLocation"), QStringLiteral("/new/")));
  ASSERT_TRUE(store.setUninstallString(QStringLiteral("client"), QStringLiteral("Publisher"), QStringLiteral("Firm")));
  EXPECT_EQ(fileBytes(QStringLiteral("Client.ini")),
            "; by the installer\n"
            "[values]\n"
            "InstallLocation=/new/\n"
            "DisplayVersion=1.0\n"
            "Publisher=Firm\n"
            "\n"
            "[other]\n"
            "Keep=me\n");
  // Written in place: no second spelling of the key, no temporary file left.
  EXPECT_EQ(QDir(keyFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"Client.ini", "New.ini"}));

  writeKey(QStringLiteral("Bare.ini"), "; no section yet");
  // The file lacks a final newline and a [values] section, so the write supplies the newline and
  // appends the section. A null QString is written as an empty value and reads back as "", not as
  // absent.
  ASSERT_TRUE(store.setUninstallString(QStringLiteral("Bare"), QStringLiteral("A"), QString()));
  EXPECT_EQ(fileBytes(QStringLiteral("Bare.ini")), "; no section yet\n[values]\nA=\n");
  EXPECT_EQ(read(store, QStringLiteral("Bare"), QStringLiteral("A")), "");
}

// Names that are empty, have blanks at either end, contain '=', a newline or NUL, start with '[',
// ';' or '#', or hold a character GBK can't encode are refused. Values with a line break, NUL or
// such a character are refused too, and every refusal leaves the file byte for byte as it was.
TEST_F(RegistryStoreTest, RefusesWhatCannotStandOnALineAndChangesNothing) {
  const QByteArray original = "[values]\nA=1\n";
  writeKey(QStringLiteral("Client.ini"), original);
  const QString badNames[] = {QString(),          QStringLiteral(" A"),  QStringLiteral("A "), QStringLiteral("A=B"),
                              QStringLiteral("A\nB"), QStringLiteral("[A"), QStringLiteral(";A"), QStringLiteral("#A"),
                              QString::fromUtf16(u"A\0B", 3), QStringLiteral("A😀")};
  for (const QString& name : badNames) {
    EXPECT_FALSE(store.setUninstallString(QStringLiteral("Client"), name, QStringLiteral("2"))) << name.toStdString();
  }
  const QString badValues[] = {QStringLiteral("1\n[values]\nB=2"), QStringLiteral("1\r"), QString::fromUtf16(u"1\0002", 3),
                               QStringLiteral("😀")};
  for (const QString& value : badValues) {
    EXPECT_FALSE(store.setUninstallString(QStringLiteral("Client"), QStringLiteral("A"), value)) << value.toStdString();
  }
  EXPECT_EQ(fileBytes(QStringLiteral("Client.ini")), original);
}

// Three writers each set their own value 60 times, with 200 padding characters, while a reader
// opens the key and reads the untouched "Stable" value 4 times per round. Any read that fails or
// gives anything else counts as torn, so a key file seen half written would show up here.
TEST_F(RegistryStoreTest, ReadersSeeTheOldEntryOrTheNewOneNeverAPart) {
  ASSERT_TRUE(store.setUninstallString(QStringLiteral("Client"), QStringLiteral("Stable"), QStringLiteral("yes")));
  const QString padding(200, QLatin1Char('p'));
  constexpr int kWriters = 3;
  constexpr int kRounds = 60;
  constexpr int kReadsPerRound = 4;
  // The reader keeps in step with the writers' rounds: it reads while they write,
  // and as often on any machine.
  testwait::InStep steps(kWriters + 1);
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader takes slot kWriters, the one after the writers' slots 0 to kWriters-1, of the
    // kWriters+1 that steps was built for. A false Begin ends the loop early, which the read count
    // below would catch.
    for (int round = 0; round < kRounds && steps.Begin(kWriters); ++round) {
      for (int i = 0; i < kReadsPerRound; ++i) {
        const std::optional<RegistryStore::Key> key = store.openUninstallKey(QStringLiteral("Client"));
        if (!key || key->readString(QStringLiteral("Stable"), kBuffer) != QStringLiteral("yes")) ++torn;
        ++reads;
      }
    }
    steps.Leave(kWriters);
  });
  // Several writers of their own values: writes in this process take turns, so none is lost.
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop variable changes; store, steps and padding are
    // shared by reference.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds && steps.Begin(w); ++i) {
        const QString value = QString::number(i) + padding;
        EXPECT_TRUE(store.setUninstallString(QStringLiteral("Client"), QStringLiteral("Writer%1").arg(w), value));
      }
      steps.Leave(w);
    });
  }
  for (std::thread& writer : writers) writer.join();
  reader.join();

  EXPECT_FALSE(steps.timedOut());
  // 60 rounds of 4 reads each must give exactly 240 reads.
  EXPECT_EQ(reads.load(), kRounds * kReadsPerRound);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  for (int w = 0; w < kWriters; ++w) {
    // Each writer's last round has i = 59, so its value must be "59" followed by the padding; any
    // older number means a write was lost.
    EXPECT_EQ(read(store, QStringLiteral("Client"), QStringLiteral("Writer%1").arg(w)), QString::number(kRounds - 1) + padding);
  }
  // Only the one key file may remain, with no hidden or temporary file left by the concurrent
  // writes.
  EXPECT_EQ(QDir(keyFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Client.ini"});
}

// QUILLON_REGISTRY wins when set and non-empty; otherwise the root is XDG_DATA_HOME plus
// quillon/registry. When both are empty it is HOME/.local/share/quillon/registry, matching the
// shell recipe's ${...:-...} fallbacks, which also treat an empty variable as unset.
TEST(RegistryStoreRoot, FollowsTheEnvironment) {
  struct Case {
    const char* registry;
    const char* dataHome;
    const char* home;
    QString expected;
  } cases[] = {
      {"/srv/reg", "/data", "/home/u", QStringLiteral("/srv/reg")},
      {nullptr, "/data", "/home/u", QStringLiteral("/data/quillon/registry")},
      {"", "", "/home/u", QStringLiteral("/home/u/.local/share/quillon/registry")},
  };
  for (const Case& c : cases) {
    // The three guards restore the variables at the end of each iteration, in the reverse order of
    // setting.
    const ScopedEnv registry("QUILLON_REGISTRY", c.registry);
    const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(RegistryStore::defaultRoot(), c.expected);
  }
}

// A root that does not exist gives no key and must not be created by the lookup; an empty root
// gives no key either.
TEST(RegistryStoreRoot, AMissingRootHasNoKeys) {
  QTemporaryDir dir;
  const RegistryStore store(dir.path() + QStringLiteral("/nowhere"));
  EXPECT_FALSE(store.openUninstallKey(QStringLiteral("Client")));
  EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/nowhere")).exists());
  EXPECT_FALSE(RegistryStore(QString()).openUninstallKey(QStringLiteral("Client")));
}

}  // namespace
