#include "software/DownloadPaths.h"

#include <QStringList>

namespace {

const QLatin1String kItemSeparator("||");

// Each spelling goes in one pass, left to right (QString::remove): what is left
// where one stood is not looked at again.
std::optional<ServerEntry> ParseItem(QString item) {
  item.remove(QStringLiteral("http://"));
  item.remove(QStringLiteral("HTTP://"));
  const int colon = item.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    const int slash = item.indexOf(QLatin1Char('/'));
    if (slash < 0) return ServerEntry{item, QStringLiteral("80"), item};
    return ServerEntry{item.left(slash), QStringLiteral("80"), item.mid(slash)};
  }
  const QString rest = item.mid(colon + 1);
  const int slash = rest.indexOf(QLatin1Char('/'));
  if (colon == 0 || slash <= 0) return std::nullopt;
  return ServerEntry{item.left(colon), rest.left(slash), rest.mid(slash)};
}

QStringList Components(QString path) {
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

// The list is read from a moving position, never copied: a list of a million items
// costs a million short steps, not a million copies of what is left of it.
template <class Take>
void ForEachEntry(const QString& list, Take take) {
  for (int from = 0; from < list.size();) {
    const int separator = list.indexOf(kItemSeparator, from);
    const int end = separator < 0 ? list.size() : separator;
    if (end > from) {
      if (std::optional<ServerEntry> entry = ParseItem(list.mid(from, end - from))) {
        if (!take(std::move(*entry))) return;
      }
    }
    from = separator < 0 ? list.size() : separator + kItemSeparator.size();
  }
}

std::vector<ServerEntry> ParseDownPathList(const QString& list) {
  std::vector<ServerEntry> entries;
  ForEachEntry(list, [&entries](ServerEntry entry) {
    entries.push_back(std::move(entry));
    return true;
  });
  return entries;
}

std::optional<ServerEntry> FirstDownPath(const QString& list) {
  std::optional<ServerEntry> first;
  ForEachEntry(list, [&first](ServerEntry entry) {
    first = std::move(entry);
    return false;
  });
  return first;
}

std::optional<QString> LocalFolder(const QString& path) {
  const QStringList components = Components(path);
  if (components.contains(QStringLiteral(".."))) return std::nullopt;
  return components.isEmpty() ? QString() : components.join(QLatin1Char('/')) + QLatin1Char('/');
}

bool IsLocalFileName(const QString& name) {
  if (name.isEmpty() || name.front() == QLatin1Char('/') || name.front() == QLatin1Char('\\')) return false;
  const QStringList components = Components(name);
  if (components.contains(QStringLiteral(".."))) return false;
  const QChar last = name.back();
  return last != QLatin1Char('/') && last != QLatin1Char('\\') && components.back() != QLatin1String(".");
}
