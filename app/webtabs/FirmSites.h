// The firm's web sites: the only origins whose pages get the page bridge. A frame's
// security origin is checked against them every time its window object is cleared,
// so a tab that script moved to another site loses the bridge.
#pragma once

#include <QString>
#include <QVector>

class FirmSites {
 public:
  struct Origin {
    QString scheme;  // "http" or "https"
    QString host;    // lower case
    int port = 0;    // never 0: the scheme's default filled in
  };

  // The sites of the configuration, read afresh: the base web address B,
  // "website_default" and "website_1" to "website_<website_count>".
  static FirmSites FromConfig();

  // Adds one configured site. A whole http or https address counts by its scheme,
  // host and port; "host:port" or a bare "host" (the "website_N" form) means http,
  // port 80 when none is given. Text that names no such site is skipped (false).
  bool Add(const QString& site);

  // True when the origin is one of the sites: scheme exactly, host without regard
  // to case, port <= 0 meaning the scheme's default.
  bool Contains(const QString& scheme, const QString& host, int port) const;

  const QVector<Origin>& origins() const { return origins_; }

 private:
  QVector<Origin> origins_;
};
