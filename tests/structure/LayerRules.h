// Which part of the tree may include what. The tree is cut into parts (a library,
// a layer of the program); each part may include its own files, the parts it
// stands on, the libraries' public headers and, up to a level, Qt; the program's
// parts but the platform layer never include OS interfaces.
//
//   libraries   lx_common_z/ n4sdk/ sysprim/ grabkit/ altstack/ bench/: no program,
//               no Qt
//   platform    platform/: Qt without its GUI modules, the OS
//   window      platform/window/: platform; all of Qt, the OS
//   launcher    platform/SystemLauncher: platform; Qt up to QtGui (the desktop's
//               opener), the OS
//   file_list   software/DownloadPaths, FileEntry, UpdaterXml: platform; Qt without
//               GUI
//   software    the rest of software/: file_list, platform; Qt without GUI
//   net         net/: software, platform; Qt without GUI
//   notices     net/notices/: net, software, window, platform; all of Qt
//   resources   resources/: Qt without GUI
//   config      app/CConfigManager, app/CCommTools, app/StockCodes: platform; Qt
//               without GUI
//   webtabs     app/webtabs/: config, software, platform; all of Qt
//   gui         the rest of app/: every part of the program
//   updater     updater/, a program of its own: file_list, platform; Qt without
//               GUI, the OS
//
// An include counts by the file it names in the tree (next to the includer, or
// from the root; a generated form "ui_X.h" by its X.ui, next to the includer or
// else anywhere in the code), else as a Qt header by the Qt module that holds it,
// else as an OS header by its name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

struct Include {
  std::string text;  // between the quotes or the angle brackets
  bool angle = false;
  int line = 0;
};

// The #include lines of a source text, in order.
std::vector<Include> IncludesOf(const std::string& source);

class Rules {
 public:
  // `sourceRoot`: the tree; `qtRoot`: the folder holding QtCore/, QtWidgets/ ...
  Rules(std::filesystem::path sourceRoot, std::filesystem::path qtRoot);

  // The part that `file` (a path from the source root, '/'-separated) belongs to;
  // "" when it belongs to none.
  std::string PartOf(const std::string& file) const;

  // Why `file` may not have `include`; "" when it may.
  std::string Judge(const std::string& file, const Include& include) const;

 private:
  enum class Qt { kNone, kCore, kGui, kAll };
  struct Part {
    std::string name;
    std::vector<std::string> paths;  // prefixes from the root; a folder ends in '/'
    std::vector<std::string> standsOn;
    Qt qt;
    bool os;
  };

  const Part* Owner(const std::string& file) const;
  std::string InTree(const std::string& file, const std::string& text) const;  // "" when not there
  std::string FormInTree(const std::string& file, const std::string& text) const;  // "" when no form
  std::string QtModule(const std::string& text) const;                        // "" when not Qt

  std::filesystem::path root_;
  std::filesystem::path qtRoot_;
  std::vector<Part> parts_;
};

}  // namespace layers
