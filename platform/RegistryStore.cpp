#include "platform/RegistryStore.h"

#include "platform/Gbk.h"
#include "platform/SyncFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>

namespace quillon {

namespace {

const char* const kUninstallPath[] = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Microsoft",
                                      "Windows", "CurrentVersion", "Uninstall"};
const QLatin1String kKeyFileSuffix(".ini");
const QLatin1String kValuesSection("values");

std::mutex& writeLock() {
  static std::mutex lock;
  return lock;
}

// The entry of `folder` called `name` whatever its letter case: the exact spelling
// when it exists, else the first match in name order; "" when there is none.
QString findEntry(const QString& folder, const QString& name, bool wantFolder) {
  const QString exact = folder + QLatin1Char('/') + name;
  const QFileInfo info(exact);
  if (wantFolder ? info.isDir() : info.isFile()) return exact;
  const QDir::Filters kind = wantFolder ? QDir::Dirs : QDir::Files;
  const QStringList entries = QDir(folder).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + entry;
  }
  return QString();
}

// GBK never uses '[', '=', ';', '#', blanks or line breaks as the second byte of a
// character (those are all below 0x40), so a line can be taken apart byte by byte.
bool isValuesSection(const QByteArray& trimmed) {
  const int close = trimmed.indexOf(']');
  return close > 0 && fromGbk(trimmed.mid(1, close - 1).trimmed()).compare(kValuesSection, Qt::CaseInsensitive) == 0;
}

// A file taken apart: its raw lines (a CR before an LF stays with its line) and the
// value lines of its [values] sections.
struct ParsedKey {
  struct ValueLine {
    size_t index;
    QString name;
    QByteArray value;  // GBK
  };
  std::vector<QByteArray> lines;
  std::vector<ValueLine> values;
  std::optional<size_t> lastValuesLine;  // the last non-blank line of a [values] section
};

ParsedKey parseKey(const QByteArray& content) {
  ParsedKey parsed;
  if (!content.isEmpty()) {
    for (const QByteArray& line : content.split('\n')) parsed.lines.push_back(line);
    if (content.endsWith('\n')) parsed.lines.pop_back();
  }
  bool inValues = false;
  for (size_t i = 0; i < parsed.lines.size(); ++i) {
    QByteArray line = parsed.lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
      inValues = isValuesSection(trimmed);
      if (inValues) parsed.lastValuesLine = i;
      continue;
    }
    if (!inValues || trimmed.isEmpty()) continue;
    parsed.lastValuesLine = i;
    const int equals = line.indexOf('=');
    if (trimmed.startsWith(';') || trimmed.startsWith('#') || equals < 0) continue;
    parsed.values.push_back({i, fromGbk(line.left(equals).trimmed()), line.mid(equals + 1)});
  }
  return parsed;
}

// `content` with `line` as the value line of `name`: it takes the place of the first
// line of that name and the later ones go; a new name follows the last line of
// [values], and a file without that section gets one at its end.
QByteArray withValue(const QByteArray& content, const QString& name, const QByteArray& line) {
  ParsedKey parsed = parseKey(content);
  std::vector<QByteArray>& lines = parsed.lines;
  std::vector<size_t> matches;
  for (const ParsedKey::ValueLine& value : parsed.values) {
    if (value.name.compare(name, Qt::CaseInsensitive) == 0) matches.push_back(value.index);
  }
  if (!matches.empty()) {
    lines[matches.front()] = line;
    for (size_t i = matches.size() - 1; i > 0; --i) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(matches[i]));
  } else if (parsed.lastValuesLine) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*parsed.lastValuesLine + 1), line);
  } else {
    lines.push_back("[values]");
    lines.push_back(line);
  }
  QByteArray joined;
  for (const QByteArray& raw : lines) joined += raw + '\n';
  return joined;
}

bool holdsLineBreakOrNul(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0));
}

bool isWritableName(const QString& name) {
  return !name.isEmpty() && name.trimmed() == name && !name.contains(QLatin1Char('=')) && !holdsLineBreakOrNul(name) &&
         !name.startsWith(QLatin1Char('[')) && !name.startsWith(QLatin1Char(';')) &&
         !name.startsWith(QLatin1Char('#')) && holdsInGbk(name);
}

bool isWritableValue(const QString& value) { return !holdsLineBreakOrNul(value) && holdsInGbk(value); }

}  // namespace

std::optional<QString> RegistryStore::Key::readString(const QString& name, int bufferUnits) const {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    if (it->first.compare(name, Qt::CaseInsensitive) != 0) continue;
    const QString text = fromGbk(it->second);
    if (text.size() >= bufferUnits) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

RegistryStore::RegistryStore(QString root) : root_(std::move(root)) {}

QString RegistryStore::defaultRoot() {
  const QByteArray explicitRoot = qgetenv("QUILLON_REGISTRY");
  if (!explicitRoot.isEmpty()) return QString::fromUtf8(explicitRoot);
  QString dataHome = QString::fromUtf8(qgetenv("XDG_DATA_HOME"));
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/quillon/registry");
}

bool RegistryStore::isValidSubKey(const QString& subKey) {
  return !subKey.isEmpty() && !subKey.contains(QLatin1Char('/')) && !subKey.contains(QLatin1Char('\\')) &&
         !subKey.contains(QLatin1String("..")) && !subKey.contains(QChar(0));
}

QString RegistryStore::uninstallFolder(bool create) const {
  if (root_.isEmpty()) return QString();
  QString folder = root_;
  for (const char* part : kUninstallPath) {
    const QString name = QLatin1String(part);
    QString next = findEntry(folder, name, true);
    if (next.isEmpty()) {
      if (!create || !QDir(folder).mkpath(name)) return QString();
      next = folder + QLatin1Char('/') + name;
    }
    folder = next;
  }
  return folder;
}

QString RegistryStore::keyFilePath(const QString& folder, const QString& subKey) const {
  const QString fileName = subKey + kKeyFileSuffix;
  const QString existing = findEntry(folder, fileName, false);
  return existing.isEmpty() ? folder + QLatin1Char('/') + fileName : existing;
}

std::optional<RegistryStore::Key> RegistryStore::openUninstallKey(const QString& subKey) const {
  if (!isValidSubKey(subKey)) return std::nullopt;
  const QString folder = uninstallFolder(false);
  if (folder.isEmpty()) return std::nullopt;
  QFile file(keyFilePath(folder, subKey));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;

  Key key;
  for (ParsedKey::ValueLine& value : parseKey(file.readAll()).values) {
    key.values_.emplace_back(std::move(value.name), std::move(value.value));
  }
  return key;
}

bool RegistryStore::setUninstallString(const QString& subKey, const QString& name, const QString& value) const {
  if (!isValidSubKey(subKey) || !isWritableName(name) || !isWritableValue(value)) return false;

  std::lock_guard<std::mutex> guard(writeLock());
  const QString folder = uninstallFolder(true);
  if (folder.isEmpty()) return false;
  const QString path = keyFilePath(folder, subKey);

  QByteArray content;
  QFile current(path);
  if (current.exists()) {
    if (!current.open(QIODevice::ReadOnly)) return false;
    content = current.readAll();
    current.close();
  }
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QByteArray updated = withValue(content, name, toGbk(name) + '=' + toGbk(value));
  if (out.write(updated) != updated.size()) {
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) return false;
  // The file's new name on disk too (the commit syncs only its bytes); the value is
  // set whether or not this succeeds.
  SyncFolder(folder);
  return true;
}

}  // namespace quillon
