/*
 * Turns a ReplacementJournal into one line of JSON and back. Writing is plain. Reading treats the
 * text as outside input: it checks each field's type, the registry key and every path, and refuses
 * the whole journal on the first fault instead of keeping part of it. Files keep their array
 * order, and that order is the staging order by which their new-N and old-N copies are named.
 */
#include "updater/ReplacementJournal.h"

#include "platform/RegistryStore.h"
#include "software/DownloadPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace updater {

// It is outside the unnamed namespace because the header declares it extern, and the staging
// folder's code uses it.
const QString kJournalFileName = QStringLiteral("journal");

namespace {

const QString kForward = QStringLiteral("forward");
const QString kBack = QStringLiteral("back");

// Relative, without "..", and naming something: the rule of a listed file's path.
bool StaysInside(const QString& path) { return IsLocalFileName(path) && !path.contains(QChar(0)); }

}  // namespace

QByteArray JournalText(const ReplacementJournal& journal) {
  QJsonObject object;
  object[QStringLiteral("direction")] = journal.direction == ReplacementJournal::Direction::Forward ? kForward : kBack;
  object[QStringLiteral("registryKey")] = journal.registryKey;
  // No version means no key at all, which ParseJournal reads back as none; a null or a number in
  // that place would be refused.
  if (journal.version) object[QStringLiteral("version")] = *journal.version;
  QJsonArray folders;
  for (const QString& folder : journal.newFolders) folders.append(folder);
  object[QStringLiteral("newFolders")] = folders;
  QJsonArray files;
  for (const ReplacementJournal::File& file : journal.files) {
    files.append(QJsonObject{{QStringLiteral("path"), file.relativePath}, {QStringLiteral("replaces"), file.replaces}});
  }
  object[QStringLiteral("files")] = files;
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ReplacementJournal> ParseJournal(const QByteArray& text, QString* error) {
  const auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
  if (!document.isObject()) return fail(QStringLiteral("not a journal: %1").arg(parseError.errorString()));
  const QJsonObject object = document.object();

  ReplacementJournal journal;
  const QString direction = object.value(QStringLiteral("direction")).toString();
  // Only the two exact words are accepted; a missing direction reads as an empty string and fails
  // instead of defaulting to forward.
  if (direction == kBack) {
    journal.direction = ReplacementJournal::Direction::Back;
  } else if (direction != kForward) {
    return fail(QStringLiteral("no direction"));
  }
  journal.registryKey = object.value(QStringLiteral("registryKey")).toString();
  // The key comes from disk, so it is checked before the registry is touched with it.
  if (!quillon::RegistryStore::isValidSubKey(journal.registryKey))
    return fail(QStringLiteral("the registry key \"%1\" is not a sub-key").arg(journal.registryKey));
  const QJsonValue version = object.value(QStringLiteral("version"));
  if (version.isString()) {
    journal.version = version.toString();
  } else if (!version.isUndefined()) {
    return fail(QStringLiteral("a version that is not text"));
  }
  const QJsonValue folders = object.value(QStringLiteral("newFolders"));
  const QJsonValue files = object.value(QStringLiteral("files"));
  if (!folders.isArray() || !files.isArray()) return fail(QStringLiteral("no folders or files"));
  for (const QJsonValue& folder : folders.toArray()) {
    if (!folder.isString() || !StaysInside(folder.toString()))
      return fail(QStringLiteral("the folder \"%1\" leaves the install folder").arg(folder.toString()));
    journal.newFolders.push_back(folder.toString());
  }
  for (const QJsonValue& value : files.toArray()) {
    const QJsonObject file = value.toObject();
    const QString path = file.value(QStringLiteral("path")).toString();
    const QJsonValue replaces = file.value(QStringLiteral("replaces"));
    if (!StaysInside(path)) return fail(QStringLiteral("the file \"%1\" leaves the install folder").arg(path));
    // There is no default here, since this flag decides whether an old copy is put back.
    if (!replaces.isBool()) return fail(QStringLiteral("the file \"%1\" says nothing of its old copy").arg(path));
    journal.files.push_back({path, replaces.toBool()});
  }
  return journal;
}

}  // namespace updater
