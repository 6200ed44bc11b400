// A program folder laid out for the link's in-process tests: the decompression
// helper copied in from the build, the registry inside the folder and the
// data-protection key in a scratch folder of its own (both through the
// environment, left set: each case runs in a process of its own), conf/ written
// with the servers and the stock codes, and the link handed its configuration.
#pragma once

#include "TestProgramFolder.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class CConfigManager;

class LinkProgramFolder : public TestProgramFolder {
 public:
  // Where the link's configuration comes from.
  enum class LinkConfig {
    kOwnManager,           // a manager of this folder's own, kept while it lives
    kOwnManagerWithCodes,  // the same, the stock codes read from its "codesconfig.ini"
    kProgramManager,       // the program's one manager and codes reader, as start-up hands them
  };

  LinkProgramFolder();
  // Takes back the stock-codes reader it handed the link.
  ~LinkProgramFolder();

  // False when the folder could not be laid out.
  bool ready() const;

  // conf/siteinfo.ini.rar, packed, naming `addresses` as server1 ... serverN.
  bool writeServers(const std::vector<std::string>& addresses) const;
  // conf/codesconfig.ini holding `codes` as [zixuninfo] codes.
  bool writeStockCodes(const QByteArray& codes) const;

  // Loads conf/ into the manager `from` names and hands the link its
  // "siteinfo.ini.rar" (and, but for kOwnManager, a reader of its stock codes).
  // Call before the link is first asked for: it reads its servers once.
  void configureLink(LinkConfig from);

 private:
  QTemporaryDir keyDir_;
  bool copied_ = false;
  bool codesReaderSet_ = false;
  std::unique_ptr<CConfigManager> config_;
};
