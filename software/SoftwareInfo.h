// One client program of the firm, as the server's software list describes it, with
// what this machine says about its installation; and the table of them.
#pragma once

#include <QString>

#include <map>
#include <memory>

// Install state (SoftwareInfo::nState); CompareVersion answers on the same scale.
enum SoftState : int {
  SOFT_STATE_NOT_INSTALLED = 1,  // no installed program file was found
  SOFT_STATE_NEED_UPDATE = 2,    // installed, older than strSoftVersion or of unknown version
  SOFT_STATE_LATEST = 3,         // installed and current
};

struct SoftwareInfo {
  // From one row of the server's software list.
  QString strSoftId;              // key of the table
  QString strSoftName;
  QString strRegeditPath;         // uninstall registry sub-key
  QString strExeName;             // program file name inside the install folder
  QString strBuildDate;           // yyyymmdd
  QString strDownNumber;          // download count, raised locally after a download
  QString strNewPackVersion;
  QString strSoftVersion;         // newest version: the installed one is compared with it
  QString strSoftSize;            // "%.2fM"
  QString strNewPackDownPath;     // "||"-separated addresses
  QString strUpdatePackDownPath;  // "||"-separated addresses
  QString strNewPackXmlCrc;
  QString strNewPackXmlSize;
  QString strUpdatePackXmlCrc;
  QString strUpdatePackXmlSize;
  QString strExeMd5;
  QString strInstallPro;          // "1": required software

  // Raised in this run; written by the main window's reminders only.
  bool bMissingReminded = false;
  bool bUpdateReminded = false;

  // Derived by CSoftwareMgr.
  QString strInstalledVersion;
  int nState = SOFT_STATE_NOT_INSTALLED;
  QString strInstalledExe;  // full path of the installed program file, "" when none was found
  QString strInstallDir;    // strInstalledExe up to and including its last '/'
};

// Software id -> record, in plain text order of the ids ("1001" before "999").
// Records are never removed, so a record's address stays valid for the process.
using SoftwareTable = std::map<QString, std::unique_ptr<SoftwareInfo>>;
