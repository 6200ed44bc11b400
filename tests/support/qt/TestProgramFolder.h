// A throw-away program folder for in-process tests: conf/ laid out by the test, the
// shared libraries the program loads copied in from the build, and the program path
// pointed at it for the test's lifetime.
#pragma once

#include "platform/ProgramPath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TempFiles.h"

class TestProgramFolder {
 public:
  TestProgramFolder() {
    QDir(dir_.path()).mkpath(QStringLiteral("conf"));
    quillon::setProgramFilePathOverride(path(QStringLiteral("quillon")));
  }
  ~TestProgramFolder() { quillon::setProgramFilePathOverride(QString()); }

  QString path(const QString& relative = QString()) const { return dir_.path() + QLatin1Char('/') + relative; }

  // Copies a file of the build's bin folder (e.g. "liblx_common_z.so") in.
  bool copyFromBuild(const QString& name) const {
    return QFile::copy(QStringLiteral(QUILLON_BIN_DIR "/") + name, path(name));
  }

  bool write(const QString& relative, const QByteArray& bytes) const {
    QFile file(path(relative));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  }

  // Writes `bytes` as a gzip stream, the form of the packed ".rar" files.
  bool writePacked(const QString& relative, const QByteArray& bytes) const {
    const std::string packed = testfiles::gzip_member(bytes.toStdString());
    return write(relative, QByteArray(packed.data(), static_cast<int>(packed.size())));
  }

  bool exists(const QString& relative) const { return QFile::exists(path(relative)); }

 private:
  QTemporaryDir dir_;
};
