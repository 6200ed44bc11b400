// A throw-away program folder for in-process tests: conf/ laid out by the test, the
// shared libraries the program loads copied in from the build, and the program path
// pointed at it for the test's lifetime.
#pragma once

#include "platform/ProgramPath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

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
    gzFile out = gzopen(path(relative).toUtf8().constData(), "wb");
    if (!out) return false;
    const bool ok = bytes.isEmpty() || gzwrite(out, bytes.constData(), static_cast<unsigned>(bytes.size())) == bytes.size();
    return gzclose(out) == Z_OK && ok;
  }

  bool exists(const QString& relative) const { return QFile::exists(path(relative)); }

 private:
  QTemporaryDir dir_;
};
