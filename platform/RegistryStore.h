// The uninstall registry, HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall",
// kept as files under one root folder so that an installer script can write an
// entry with mkdir -p and printf:
//
//   <root>/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/<sub-key>.ini
//
//   [values]
//   InstallLocation=/opt/client/
//   DisplayVersion=1.2.3
//
// Root: $QUILLON_REGISTRY, else $XDG_DATA_HOME/quillon/registry, else
// ~/.local/share/quillon/registry. Values are GBK text. A value runs from the first
// '=' to the end of its line, verbatim (a CR before the LF is dropped); blanks
// around the name are not part of it. Lines outside [values], blank lines and lines
// starting with ';' or '#' are ignored; of two lines for one name the last holds.
// Folder, file and value names match without regard to letter case, as on Windows.
// A value that has no line is absent, which differs from an empty one ("Name=").
//
// The sub-key comes from the server: one that is empty or holds '/', '\', ".." or a
// NUL is refused, so no key lies outside the Uninstall folder.
//
// Threads: reads and writes may run on any thread. A write replaces the whole file
// through a temporary file and a rename, so a reader sees the old entry or the new
// one, never a part; a write's bytes and its name are synced to disk as far as the
// system lets them be (true says the value is set). Writers in this process take turns.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillon {

class RegistryStore {
 public:
  // One opened sub-key: its values as they stood when it was opened.
  class Key {
   public:
    // The string value `name`, as read into a buffer of `bufferUnits` UTF-16 units
    // that must also hold the terminator: a longer value reads as absent, like a
    // read that does not fit. nullopt for an absent value, "" for an empty one.
    std::optional<QString> readString(const QString& name, int bufferUnits) const;

   private:
    friend class RegistryStore;
    std::vector<std::pair<QString, QByteArray>> values_;  // name, GBK bytes; last one holds
  };

  explicit RegistryStore(QString root);

  // The root the environment names (see above); read afresh on every call.
  static QString defaultRoot();

  const QString& root() const { return root_; }

  // False for a sub-key that is empty or holds '/', '\', ".." or a NUL.
  static bool isValidSubKey(const QString& subKey);

  // The uninstall sub-key, read only; nullopt when it is refused, missing or unreadable.
  std::optional<Key> openUninstallKey(const QString& subKey) const;

  // Sets one string value of the uninstall sub-key, creating the folders and the
  // file as needed; every other line of the file is kept. False, with nothing
  // changed, for a refused sub-key, a name that cannot stand on a line of its own
  // (empty, blanks around it, '=', a line break or NUL, a leading '[', ';' or '#'),
  // a value with a line break or NUL or that GBK cannot hold, or a failed write.
  bool setUninstallString(const QString& subKey, const QString& name, const QString& value) const;

 private:
  QString uninstallFolder(bool create) const;
  QString keyFilePath(const QString& folder, const QString& subKey) const;

  QString root_;
};

}  // namespace quillon
