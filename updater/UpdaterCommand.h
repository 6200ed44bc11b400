// The updater's command line, as the program starts it:
//
//   Updater.exe SRC DES EXE /r REG /c /b [/a]
//
// SRC the update pack's local folder (its "Updater.xml" and the downloaded files),
// DES the install folder, EXE the program file name inside it, REG the uninstall
// registry sub-key of the installed program. The program puts "*" where a value
// holds a space, so that every value stays one word; the updater turns each "*"
// back into a space. "/c" (copy the pack's files in) and "/b" (keep the installed
// copy until the new one stands) are accepted; the updater always works that way.
// "/a": the program itself is updated: wait until it has ended, and start it again
// afterwards.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace updater {

struct UpdaterCommand {
  QString source;       // SRC
  QString destination;  // DES
  QString programFile;  // EXE, a plain file name
  QString registryKey;  // REG
  bool restartProgram = false;  // "/a"
};

// The command of `arguments` (the program's name not included); nothing, with
// *error saying why, when they do not follow the form above: a value missing or
// empty, a switch unknown or given twice, EXE not a plain file name, or REG a
// sub-key the registry refuses.
std::optional<UpdaterCommand> ParseUpdaterCommand(const QStringList& arguments, QString* error);

}  // namespace updater
