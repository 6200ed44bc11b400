#include "software/DownloadPaths.h"

#include <QStringList>

namespace {

const QLatin1String kItemSeparator("||");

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

std::vector<ServerEntry> ParseDownPathList(const QString& list) {
  std::vector<ServerEntry> entries;
  QString text = list;
  while (!text.isEmpty()) {
    const int separator = text.indexOf(kItemSeparator);
    const QString item = separator < 0 ? text : text.left(separator);
    if (!item.isEmpty()) {
      if (std::optional<ServerEntry> entry = ParseItem(item)) entries.push_back(std::move(*entry));
    }
    text = separator < 0 ? QString() : text.mid(separator + kItemSeparator.size());
  }
  return entries;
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
