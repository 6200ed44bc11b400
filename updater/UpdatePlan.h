// What an update pack asks of the install folder: the files of its list
// "Updater.xml" that lie in the pack's folder, each to be copied to the same place
// below the install folder. A listed file that is missing from the pack's folder is
// one the download left out because the installed copy already matched; a listed
// file whose installed copy has its listed CRC is left out too, whatever the pack's
// folder holds.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace updater {

struct PlannedFile {
  QString relativePath;  // below the pack's folder and the install folder, '/' separators
  unsigned int crc32 = 0;  // the listed CRC-32 of the file
  bool isProgramFile = false;  // EXE at the top of the install folder
};

struct UpdatePlan {
  std::vector<PlannedFile> files;  // in list order
  int leftOut = 0;                 // listed files already installed
  QString version;                 // "Version" of EXE's entry; "" when the list has none
  bool listsProgramFile = false;   // the list has an entry for EXE
};

// The plan for the list text `listText` (GBK) of the pack folder `sourceFolder`
// and the install folder `installFolder` (both ending in '/'). Nothing, with *error saying why, when the list is not well-formed
// or an entry's Name, Path or Hash is unusable (a name or folder that would leave the
// folders counts as unusable), or a listed path in the pack's folder is not a file.
std::optional<UpdatePlan> PlanUpdate(const QByteArray& listText, const QString& sourceFolder,
                                     const QString& installFolder, const QString& programFile, QString* error);

}  // namespace updater
