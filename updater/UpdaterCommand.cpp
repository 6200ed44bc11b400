/*
 * Turns the updater's arguments into an UpdaterCommand. The first three positions are SRC, DES and
 * EXE, with each '*' turned back into a space. The words after them are switches, checked one at a
 * time. Any broken rule sets *error through fail and returns nothing.
 */
#include "updater/UpdaterCommand.h"

#include "platform/RegistryStore.h"

#include <set>

namespace updater {

namespace {

// The number of positional values; the switches start at this index.
constexpr int kFolderAndFileValues = 3;

// For example, "Program*Files" becomes "Program Files".
QString Unstarred(QString value) { return value.replace(QLatin1Char('*'), QLatin1Char(' ')); }

// EXE must name a file directly inside DES, so separators, "." , ".." and NUL are refused.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

}  // namespace

std::optional<UpdaterCommand> ParseUpdaterCommand(const QStringList& arguments, QString* error) {
  const auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  if (arguments.size() < kFolderAndFileValues) return fail(QStringLiteral("SRC, DES and EXE are needed"));
  UpdaterCommand command;
  command.source = Unstarred(arguments[0]);
  command.destination = Unstarred(arguments[1]);
  command.programFile = Unstarred(arguments[2]);
  if (command.source.isEmpty() || command.destination.isEmpty()) return fail(QStringLiteral("an empty folder"));
  if (!IsPlainFileName(command.programFile))
    return fail(QStringLiteral("EXE \"%1\" is not a plain file name").arg(command.programFile));

  // Holds each switch word, so "/r A /r B" fails at the second "/r"; the REG value itself is never
  // added.
  std::set<QString> seen;
  for (int i = kFolderAndFileValues; i < arguments.size(); ++i) {
    const QString& word = arguments[i];
    if (!seen.insert(word).second) return fail(QStringLiteral("%1 given twice").arg(word));
    if (word == QLatin1String("/r")) {
      // The ++i consumes REG so that it is not read as a switch; an "/r" at the end fails.
      if (++i == arguments.size()) return fail(QStringLiteral("/r without REG"));
      command.registryKey = Unstarred(arguments[i]);
      if (!quillon::RegistryStore::isValidSubKey(command.registryKey))
        return fail(QStringLiteral("REG \"%1\" is not a registry sub-key").arg(command.registryKey));
    } else if (word == QLatin1String("/a")) {
      command.restartProgram = true;
    } else if (word != QLatin1String("/c") && word != QLatin1String("/b")) {
      return fail(QStringLiteral("unknown word \"%1\"").arg(word));
    }
  }
  // REG is required even though it is given through a switch.
  if (command.registryKey.isEmpty()) return fail(QStringLiteral("/r REG is needed"));
  return command;
}

}  // namespace updater
