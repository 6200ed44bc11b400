// The journal of one replacement, kept in its staging folder so that the next run
// can finish what a cut-off run began. It is written once every new copy and every
// old copy lies in the staging folder, before the first file is put in place, and
// written again, marked "back", before a failed replacement is taken back:
//
//   {"direction": "forward" or "back",
//    "registryKey": REG, "version": the DisplayVersion to set (absent: none),
//    "newFolders": folders the replacement makes, in making order,
//    "files": [{"path": below the install folder, "replaces": an old copy is kept}, ...]}
//
// The staged copies are "new-N" and "old-N" for the Nth file. Read back, the journal
// is outside input: every path must stay below the install folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace updater {

struct ReplacementJournal {
  enum class Direction { Forward, Back };
  struct File {
    QString relativePath;
    bool replaces = false;  // an installed copy was kept as old-N
  };

  Direction direction = Direction::Forward;
  QString registryKey;
  std::optional<QString> version;
  std::vector<QString> newFolders;
  std::vector<File> files;
};

// The journal's file name in its staging folder, and the most bytes read back.
extern const QString kJournalFileName;
constexpr qint64 kJournalLimit = 16 << 20;

QByteArray JournalText(const ReplacementJournal& journal);

// The journal of `text`; nothing, with *error saying why, when it is not one that
// JournalText writes or a path in it could leave the install folder.
std::optional<ReplacementJournal> ParseJournal(const QByteArray& text, QString* error);

}  // namespace updater
