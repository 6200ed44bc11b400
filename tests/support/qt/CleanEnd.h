// Whether the program of a sandbox ended as the tray's exit ends it: exit status 0,
// the normal-exit line in its log and no crash dump. Waits for the end first.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include "ProgramSandbox.h"
#include "SandboxProcess.h"

inline ::testing::AssertionResult EndedCleanly(QProcess& program, const ProgramSandbox& sandbox) {
  const int status = sandboxprocess::Finish(program);
  const QString log = sandbox.log();
  const QDir dumps(sandbox.programFolder() + QStringLiteral("dump"));
  if (status == 0 && log.contains(QStringLiteral("[Quillon自身相关]程序正常退出")) && dumps.isEmpty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "exit status " << status << " (-1: crashed or hung), dumps: ["
                                       << dumps.entryList(QDir::Files).join(' ').toStdString() << "], log:\n"
                                       << log.toStdString();
}
