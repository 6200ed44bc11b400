/*
 * Decides whether one #include in a source file is allowed by cutting the tree into named parts,
 * each owning some path prefixes and carrying the parts it may include, a Qt level and whether it
 * may use OS headers. IncludesOf pulls the directives out of a text line by line. Judge first
 * resolves an include to a file in the tree, trying a generated form's .ui before the plain name,
 * and requires the owning part to be the includer's own or one it stands on. Failing that it looks
 * the name up as a Qt header under qtRoot_ and compares the module's level with the part's.
 * Failing that, it refuses angle-bracket OS headers in parts without OS rights; every verdict is
 * "" when allowed, else a reason.
 */
#include "LayerRules.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace layers {
namespace {

// Qt modules by how close to the screen they are.
const char* const kQtWithoutGui[] = {"QtCore", "QtNetwork", "QtXml", "QtConcurrent", "QtDBus", "QtSql"};

// Headers of the OS's own interfaces (the platform layer's business in the program).
const char* const kOsHeaders[] = {"unistd.h", "fcntl.h",  "dlfcn.h", "signal.h",  "csignal",   "pthread.h",
                                  "poll.h",   "dirent.h", "pwd.h",   "grp.h",     "termios.h", "spawn.h",
                                  "sched.h",  "semaphore.h", "syslog.h", "netdb.h", "ifaddrs.h", "execinfo.h",
                                  "ucontext.h", "link.h", "elf.h"};
// Matched as prefixes, so "sys/socket.h" or "X11/Xlib.h" counts as an OS header.
const char* const kOsFolders[] = {"sys/", "netinet/", "arpa/", "linux/", "asm/", "bits/", "X11/", "xcb/"};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The error_code overload turns a missing path or a failed stat into false instead of an
// exception.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::vector<Include> IncludesOf(const std::string& source) {
  // Anchored at the start of a line, so commented-out and mid-line directives never match;
  // "#include_next" fails because a '<' or '"' must follow "include" after optional spaces.
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::istringstream lines(source);
  std::string line;
  // Numbers start at 1 and count every line read, matching or not.
  for (int number = 1; std::getline(lines, line); ++number) {
    std::smatch match;
    if (std::regex_search(line, match, kInclude)) includes.push_back({match[2], match[1] == "<", number});
  }
  return includes;
}

Rules::Rules(fs::path sourceRoot, fs::path qtRoot) : root_(std::move(sourceRoot)), qtRoot_(std::move(qtRoot)) {
  // Everything gui may stand on, its own name included; updater is left out, so gui including it
  // is refused.
  const std::vector<std::string> program = {"gui",      "webtabs", "config", "notices",  "net",
                                            "software", "file_list", "window", "launcher", "platform", "resources"};
  // Owner picks the longest matching prefix, so "platform/window/X.cpp" belongs to window (16
  // characters) rather than platform (9). A prefix ending in '.' such as
  // "platform/SystemLauncher." covers that file's .h and .cpp only. On equal lengths the earlier
  // entry wins.
  parts_ = {
      {"lx_common_z", {"lx_common_z/"}, {}, Qt::kNone, true},
      {"n4sdk", {"n4sdk/"}, {}, Qt::kNone, true},
      {"sysprim", {"sysprim/"}, {}, Qt::kNone, true},
      {"grabkit", {"grabkit/"}, {}, Qt::kNone, true},
      {"altstack", {"altstack/"}, {}, Qt::kNone, true},
      {"bench", {"bench/"}, {}, Qt::kNone, true},
      {"platform", {"platform/"}, {}, Qt::kCore, true},
      {"window", {"platform/window/"}, {"platform"}, Qt::kAll, true},
      {"launcher", {"platform/SystemLauncher."}, {"platform"}, Qt::kGui, true},
      {"file_list", {"software/DownloadPaths.", "software/FileEntry.", "software/UpdaterXml."}, {"platform"}, Qt::kCore, false},
      {"software", {"software/"}, {"file_list", "platform"}, Qt::kCore, false},
      {"net", {"net/"}, {"software", "file_list", "platform"}, Qt::kCore, false},
      {"notices", {"net/notices/"}, {"net", "software", "window", "platform"}, Qt::kAll, false},
      {"resources", {"resources/"}, {}, Qt::kCore, false},
      {"config", {"app/CConfigManager.", "app/CCommTools.", "app/StockCodes."}, {"platform"}, Qt::kCore, false},
      {"webtabs", {"app/webtabs/"}, {"config", "software", "platform"}, Qt::kAll, false},
      {"gui", {"app/"}, program, Qt::kAll, false},
      // The updater replaces the program's files while the program is gone: it
      // shares only the pack's file list and the platform layer with it.
      {"updater", {"updater/"}, {"file_list", "platform"}, Qt::kCore, true},
  };
}

// The part with the longest path that starts `file`.
const Rules::Part* Rules::Owner(const std::string& file) const {
  const Part* owner = nullptr;
  size_t longest = 0;
  for (const Part& part : parts_) {
    for (const std::string& path : part.paths) {
      if (StartsWith(file, path) && path.size() > longest) {
        owner = &part;
        longest = path.size();
      }
    }
  }
  return owner;
}

std::string Rules::PartOf(const std::string& file) const {
  const Part* part = Owner(file);
  return part ? part->name : std::string();
}

std::string Rules::InTree(const std::string& file, const std::string& text) const {
  // "../app/Mainwin.h" included from net/ConnectMgr.cpp normalises to app/Mainwin.h. The second
  // candidate reads the name from the root; a candidate still starting with "../" lies outside the
  // root and is skipped.
  const fs::path beside = (fs::path(file).parent_path() / text).lexically_normal();
  for (const fs::path& candidate : {beside, fs::path(text).lexically_normal()}) {
    const std::string relative = candidate.generic_string();
    if (!StartsWith(relative, "../") && IsFile(root_ / candidate)) return relative;
  }
  return std::string();
}

std::string Rules::FormInTree(const std::string& file, const std::string& text) const {
  // "ui_Mainwin.h" (12 characters) gives substr(3, 7) = "Mainwin", so the form is "Mainwin.ui";
  // six characters is the shortest name with something between "ui_" and ".h".
  if (!StartsWith(text, "ui_") || text.size() < 6 || text.substr(text.size() - 2) != ".h") return std::string();
  const std::string form = text.substr(3, text.size() - 5) + ".ui";
  const std::string beside = InTree(file, form);
  if (!beside.empty()) return beside;
  for (const Part& part : parts_) {
    for (const std::string& path : part.paths) {
      std::error_code error;
      // Only folder prefixes that exist are searched. The first hit in parts_ order and directory
      // order wins when several forms share the name.
      if (path.back() != '/' || !fs::is_directory(root_ / path, error)) continue;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / path, error)) {
        if (entry.path().filename() == form) return entry.path().lexically_relative(root_).generic_string();
      }
    }
  }
  return std::string();
}

std::string Rules::QtModule(const std::string& text) const {
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    const std::string folder = text.substr(0, slash);
    // A path like "QtCore/QString" counts only if that exact file sits under qtRoot_.
    return StartsWith(folder, "Qt") && IsFile(qtRoot_ / text) ? folder : std::string();
  }
  // Bare names are scanned for only if they start with 'Q' or look like "q*.h"; "queue" starts
  // with 'q' but has no ".h", so it is not Qt.
  if (!StartsWith(text, "Q") && !(StartsWith(text, "q") && text.size() > 2 && text.substr(text.size() - 2) == ".h"))
    return std::string();
  std::error_code error;
  // Every module folder is probed; the first one holding the header, in directory order, names the
  // module.
  for (const fs::directory_entry& module : fs::directory_iterator(qtRoot_, error)) {
    const std::string name = module.path().filename().string();
    if (StartsWith(name, "Qt") && IsFile(module.path() / text)) return name;
  }
  return std::string();
}

std::string Rules::Judge(const std::string& file, const Include& include) const {
  const Part* from = Owner(file);
  if (!from) return file + " belongs to no part of the layer rules";
  const std::string shown = include.angle ? "<" + include.text + ">" : "\"" + include.text + "\"";

  const std::string form = FormInTree(file, include.text);
  const std::string target = form.empty() ? InTree(file, include.text) : form;
  if (!target.empty()) {
    const Part* to = Owner(target);
    // A file of the tree under no prefix, such as one in tests/, is refused outright.
    if (!to) return shown + " is outside every part";
    // standsOn is not transitive: net lists file_list itself rather than getting it through
    // software.
    if (to == from || std::find(from->standsOn.begin(), from->standsOn.end(), to->name) != from->standsOn.end())
      return std::string();
    return shown + " is " + to->name + ", which " + from->name + " does not stand on";
  }

  const std::string module = QtModule(include.text);
  if (!module.empty()) {
    const bool withoutGui =
        std::find(std::begin(kQtWithoutGui), std::end(kQtWithoutGui), module) != std::end(kQtWithoutGui);
    // QtGui needs kGui, and any Qt module in neither list needs kAll. The comparison relies on the
    // enum order kNone < kCore < kGui < kAll, so launcher (kGui) passes QDesktopServices but not
    // QWidget.
    const Qt needs = withoutGui ? Qt::kCore : module == "QtGui" ? Qt::kGui : Qt::kAll;
    if (needs <= from->qt) return std::string();
    // Indexed by the enum value, so its order must follow the enum's.
    static const char* const kAllowed[] = {"no Qt", "Qt without its GUI modules", "Qt up to QtGui", "all of Qt"};
    return shown + " is " + module + "; " + from->name + " may use " + kAllowed[static_cast<int>(from->qt)];
  }

  // Quoted includes and parts with os set are never checked here; anything left, such as standard
  // headers, passes.
  if (!from->os && include.angle) {
    const bool osHeader = std::find(std::begin(kOsHeaders), std::end(kOsHeaders), include.text) != std::end(kOsHeaders) ||
                          std::any_of(std::begin(kOsFolders), std::end(kOsFolders),
                                      [&](const char* folder) { return StartsWith(include.text, folder); });
    if (osHeader) return shown + " is an OS interface; in the program only platform uses those";
  }
  return std::string();
}

}  // namespace layers
