// A throw-away layout for running the updater program: a program folder holding a
// copy of "Updater.exe" (its log lands there), a runtime folder and a registry of
// its own, and helpers to write packs, install folders and file lists.
#pragma once

#include "platform/Gbk.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "SandboxProcess.h"
#include "TempFiles.h"

class UpdaterSandbox {
 public:
  static constexpr int kWaitMs = sandboxprocess::kWaitMs;

  // One file of a pack's list, and what the pack's folder holds for it.
  struct ListedFile {
    ListedFile(QString path, QString name, QByteArray bytes, bool inPack = true, QString hash = QString(),
               QString version = QStringLiteral("1.0"))
        : path(std::move(path)), name(std::move(name)), bytes(std::move(bytes)), inPack(inPack),
          hash(std::move(hash)), version(std::move(version)) {}
    QString path;                 // "Path" as listed ("" or ending in '/')
    QString name;                 // "Name"
    QByteArray bytes;             // the file's content
    bool inPack;                  // false: the download left it out
    QString hash;                 // "Hash" when not the CRC of `bytes` ("": the CRC)
    QString version;
  };

  UpdaterSandbox() {
    QDir(root()).mkpath(QStringLiteral("prog"));
    QDir(root()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    copied_ = QFile::copy(QStringLiteral(QUILLON_BIN_DIR "/Updater.exe"), programFolder() + QStringLiteral("Updater.exe"));
  }

  bool ready() const { return copied_ && dir_.isValid(); }

  QString root() const { return dir_.path(); }
  QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }
  QString programFolder() const { return path(QStringLiteral("prog/")); }
  QString runtimeFolder() const { return path(QStringLiteral("run")); }
  QString logPath() const { return programFolder() + QStringLiteral("Updater.log"); }
  quillon::RegistryStore registry() const { return quillon::RegistryStore(path(QStringLiteral("registry"))); }

  bool write(const QString& relative, const QByteArray& bytes) const {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
  }
  bool writeScript(const QString& relative, const QByteArray& script) const {
    return write(relative, script) && ::chmod(QFile::encodeName(path(relative)).constData(), 0755) == 0;
  }

  // Writes the pack folder `pack`: its "Updater.xml" (GBK) and the files that are in it.
  bool writePack(const QString& pack, const std::vector<ListedFile>& files) const {
    QString list = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Updater>\n  <Files>\n");
    for (const ListedFile& file : files) {
      const QString hash =
          file.hash.isEmpty() ? QString::number(testfiles::crc32_of(file.bytes.toStdString())) : file.hash;
      list += QStringLiteral("    <File Name=\"%1\" Path=\"%2\" ServerName=\"%1.rar\" ServerPath=\"%2\" Hash=\"%3\" "
                             "Version=\"%4\" Size=\"%5\" IsCompressed=\"1\"/>\n")
                  .arg(file.name, file.path, hash, file.version)
                  .arg(file.bytes.size() + 20);
      if (file.inPack && !write(pack + QLatin1Char('/') + file.path + file.name, file.bytes)) return false;
    }
    list += QStringLiteral("  </Files>\n</Updater>\n");
    return write(pack + QStringLiteral("/Updater.xml"), quillon::toGbk(list));
  }

  // What the sandbox holds, but for the log, the registry and the runtime folder
  // (the program's lock file): each file's bytes and mode, each folder, each link.
  using Snapshot = std::map<QString, QString>;
  Snapshot snapshot() const {
    Snapshot content;
    const QString top = root();
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString entry = it.next();
      const QFileInfo info(entry);
      const QString name = entry.mid(top.size() + 1);
      if (name == QLatin1String("prog/Updater.log") || name.startsWith(QLatin1String("registry")) ||
          name.startsWith(QLatin1String("run/")))
        continue;
      if (info.isSymLink()) {
        content[name] = QStringLiteral("-> ") + info.symLinkTarget();
      } else if (info.isDir()) {
        content[name] = QStringLiteral("<folder>");
      } else {
        QFile file(entry);
        file.open(QIODevice::ReadOnly);
        content[name] = QStringLiteral("%1 ").arg(modeOf(entry), 0, 8) + QString::fromUtf8(file.readAll());
      }
    }
    return content;
  }
  static unsigned modeOf(const QString& file) {
    struct stat info {};
    ::lstat(QFile::encodeName(file).constData(), &info);
    return info.st_mode & 0777;
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = sandboxprocess::Environment(runtimeFolder());
    env.insert(QStringLiteral("QUILLON_REGISTRY"), path(QStringLiteral("registry")));
    return env;
  }

  std::unique_ptr<QProcess> start(const QStringList& arguments, const QProcessEnvironment& env) const {
    return sandboxprocess::Start(programFolder() + QStringLiteral("Updater.exe"), arguments, env, root());
  }
  // The updater's exit status, or -1 when it crashed or hung.
  static int finish(QProcess& process) { return sandboxprocess::Finish(process); }
  int run(const QStringList& arguments) const { return finish(*start(arguments, environment())); }

  QString log() const {
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // A table case's name as a test name: its letters and digits.
  static std::string caseName(const char* name) {
    std::string letters;
    for (const char* p = name; *p; ++p) {
      if (std::isalnum(static_cast<unsigned char>(*p))) letters += *p;
    }
    return letters;
  }

  // A folder as the program passes it: spaces become '*'.
  QString argument(const QString& relative) const { return path(relative).replace(QLatin1Char(' '), QLatin1Char('*')); }

 private:
  QTemporaryDir dir_;
  bool copied_ = false;
};
