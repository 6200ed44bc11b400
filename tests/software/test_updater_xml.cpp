// The file list "Updater.xml" as the servers write it, and what makes an entry of it
// unusable.
#include "platform/Gbk.h"
#include "software/UpdaterXml.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

// Turns a UTF-8 literal into a QString.
QString U(const char* text) { return QString::fromUtf8(text); }
// Encodes the text as GBK, the encoding ParseUpdaterXml reads whatever the declaration says.
QByteArray Gbk(const char* utf8) { return quillon::toGbk(U(utf8)); }

// ParseUpdaterXml puts this base in front of each entry's Path and ServerPath.
const QString kBase = QStringLiteral("/packs/1001/update/");

// "Name" of every entry, in order; "<bad>" when the text does not parse.
QStringList Names(const char* xml) {
  const std::optional<FileEntries> entries = ParseUpdaterXml(Gbk(xml), kBase);
  // A document that parses but has no entries gives an empty list, not "<bad>".
  if (!entries) return {QStringLiteral("<bad>")};
  QStringList names;
  for (const auto& e : *entries) names << e->strName;
  return names;
}

// Entries are the elements on the third level, whatever their names. The first two levels only
// group them.
TEST(UpdaterXml, ThreeLevelsOfElementsOfAnyName) {
  const struct {
    const char* xml;
    QStringList names;
  } cases[] = {
      {"<Files><Group><File Name=\"a\"/><File Name=\"b\"/></Group><G2><X Name=\"c\"/></G2></Files>", {"a", "b", "c"}},
      // Files directly under the document element are groups, not files.
      {"<Files><File Name=\"a\"/><File Name=\"b\"/></Files>", {}},
      {"<Files/>", {}},
      // Deeper elements, text, comments, processing instructions and the upper
      // levels' attributes are passed over.
      {"<?xml version=\"1.0\"?><!-- list --><R Name=\"r\"><G Name=\"g\">text<F Name=\"a\"><Deep Name=\"d\"/></F>"
       "<!-- c --><?pi x?><F Name=\"b\">t</F></G></R>",
       {"a", "b"}},
      {"<R><G><F/></G></R>", {""}},
      {"<R><G><F Name=\"网上交易.exe\"/></G></R>", {"网上交易.exe"}},
      {"<R><G><F Name=\"a&amp;b&#x4E2D;\"/></G></R>", {"a&b中"}},
      // Not well-formed: nothing at all, not the entries before the fault.
      {"<R><G><F Name=\"a\"/></G>", {"<bad>"}},
      {"<R><G><F Name=\"a\"/></G></R><R2/>", {"<bad>"}},
      {"<R><G><F Name=\"a\" Name=\"b\"/></G></R>", {"<bad>"}},
      {"<R><G><F Name=\"&undefined;\"/></G></R>", {"<bad>"}},
      {"", {"<bad>"}},
      {"not xml", {"<bad>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.xml), c.names) << c.xml;
}

TEST(UpdaterXml, EveryAttributeGoesToItsField) {
  // The first entry has every known attribute plus an unknown one, which is ignored. The second
  // entry has only Path.
  const std::optional<FileEntries> entries = ParseUpdaterXml(
      Gbk("<R><G><F Name=\"说明.txt\" Path=\"doc\\\" ServerName=\"说明.txt.rar\" ServerPath=\"doc/\" Hash=\"123\" "
          "Version=\"1.2\" Size=\"45\" IsCompressed=\"1\" Other=\"x\"/><F Path=\"bin/\"/></G></R>"),
      kBase);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const FileEntry& e = *entries->front();
  EXPECT_EQ(e.strServerPath, kBase + U("doc/"));
  EXPECT_EQ(e.strServerName, U("说明.txt.rar"));
  EXPECT_EQ(e.strName, U("说明.txt"));
  // strLocalPath is the base plus Path exactly as written, backslash included. Changing it happens
  // later, in PrepareFileEntry.
  EXPECT_EQ(e.strLocalPath, kBase + U("doc\\"));
  EXPECT_EQ(e.strPath, U("doc\\"));
  EXPECT_EQ(e.strHash, U("123"));
  EXPECT_EQ(e.strVersion, U("1.2"));
  EXPECT_EQ(e.strSize, U("45"));
  EXPECT_EQ(e.strIsCompressed, U("1"));
  EXPECT_EQ(e.bSkip, 0);
  const FileEntry& missing = *entries->back();
  // A missing attribute gives a null QString.
  EXPECT_EQ(missing.strName, QString());
  EXPECT_EQ(missing.strHash, QString());
  EXPECT_EQ(missing.strLocalPath, kBase + U("bin/"));
}

// The text is GBK whatever the declaration says.
TEST(UpdaterXml, DeclaredEncodingPlaysNoPart) {
  // Three declared encodings and no declaration at all: each time the same GBK bytes must give the
  // same name.
  for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                  "<?xml version=\"1.0\" encoding=\"gb2312\"?>", ""}) {
    const QByteArray text = QByteArray(declaration) + Gbk("<R><G><F Name=\"行情.dat\"/></G></R>");
    const std::optional<FileEntries> entries = ParseUpdaterXml(text, kBase);
    ASSERT_TRUE(entries) << declaration;
    ASSERT_EQ(entries->size(), 1u) << declaration;
    EXPECT_EQ(entries->front()->strName, U("行情.dat")) << declaration;
  }
}

// Entity definitions that grow without bound are refused, not expanded.
TEST(UpdaterXml, ExpandingEntitiesAreRefused) {
  // e0 is 16 characters long and every later entity holds ten references to the one before it. e11
  // would therefore expand to 16 × 10^11 characters, and the parser must return no value instead.
  QByteArray text = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e0 \"xxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 12; ++i) {
    text += "<!ENTITY e" + QByteArray::number(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&e" + QByteArray::number(i - 1) + ";";
    text += "\">";
  }
  text += "]><R><G><F Name=\"&e11;\"/></G></R>";
  EXPECT_FALSE(ParseUpdaterXml(text, kBase).has_value());
}

// Builds an entry as ParseUpdaterXml would: the local path and the server path start with kBase,
// while Path is kept as written.
FileEntry Entry(const char* name, const char* path, const char* serverName, const char* serverPath, const char* hash,
                const char* size) {
  FileEntry e;
  e.strName = U(name);
  e.strPath = U(path);
  e.strLocalPath = kBase + e.strPath;
  e.strServerName = U(serverName);
  e.strServerPath = kBase + U(serverPath);
  e.strHash = U(hash);
  e.strSize = U(size);
  return e;
}

// PrepareFileEntry returns an empty string for a usable entry. It turns the base plus Path into a
// relative folder with slashes. For example, "/packs/1001/update/" plus "\bin\sub\" gives
// "packs/1001/update/bin/sub/". Hash and Size are read as decimals and leading zeros are allowed,
// so "00123" gives 123 and "07" gives 7. They reach 4294967295 and 2147483647 respectively.
TEST(UpdaterXml, UsableEntriesGiveTheirFolderAndNumbers) {
  const struct {
    FileEntry entry;
    const char* localPath;
    unsigned int crc;
    int size;
  } cases[] = {
      {Entry("a.dll", "", "a.dll.rar", "", "1", "1"), "packs/1001/update/", 1u, 1},
      {Entry("a.dll", "bin/", "a.dll.rar", "bin/", "4294967295", "2147483647"), "packs/1001/update/bin/", 4294967295u,
       2147483647},
      {Entry("a.dll", "\\bin\\sub\\", "a.dll.rar", "bin/sub/", "0", "10"), "packs/1001/update/bin/sub/", 0u, 10},
      {Entry("说明.txt", "文档/", "说明.txt.rar", "文档/", "00123", "07"), "packs/1001/update/文档/", 123u, 7},
  };
  for (const auto& c : cases) {
    FileEntry e = c.entry;
    // On failure the message describes the entry as it was before PrepareFileEntry changed the
    // copy.
    EXPECT_EQ(PrepareFileEntry(e), QString()) << DescribeFileEntry(c.entry).toStdString();
    EXPECT_EQ(e.strLocalPath, U(c.localPath));
    EXPECT_EQ(e.crc32, c.crc);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.strPath, c.entry.strPath) << "the listed Path stays as it is for the filter";
  }
}

// The download makes only the Path's folders, and the filter, the install step and
// the updater read the Path: folders written into a Name move there.
TEST(UpdaterXml, FoldersInANameJoinThePath) {
  // The folder part of a Name is added to Path as Path + "/" + folder. For example, "bin" and
  // "sub/a.dll" give "bin/sub/", and "" and "bin/a.dll" give "/bin/". Only strLocalPath has its
  // separators changed to slashes.
  const struct {
    FileEntry entry;
    const char* name;
    const char* path;
    const char* localPath;
  } cases[] = {
      {Entry("bin/a.dll", "", "a.rar", "", "1", "1"), "a.dll", "/bin/", "packs/1001/update/bin/"},
      {Entry("数据\\行情.dat", "", "a.rar", "", "1", "1"), "行情.dat", "/数据\\", "packs/1001/update/数据/"},
      {Entry("sub/a.dll", "bin", "a.rar", "", "1", "1"), "a.dll", "bin/sub/", "packs/1001/update/bin/sub/"},
      {Entry("x\\y/z", "\\bin\\", "a.rar", "", "1", "1"), "z", "\\bin\\/x\\y/", "packs/1001/update/bin/x/y/"},
  };
  for (const auto& c : cases) {
    FileEntry e = c.entry;
    EXPECT_EQ(PrepareFileEntry(e), QString()) << DescribeFileEntry(c.entry).toStdString();
    EXPECT_EQ(e.strName, U(c.name));
    EXPECT_EQ(e.strPath, U(c.path));
    EXPECT_EQ(e.strLocalPath, U(c.localPath));
  }
}

// PrepareFileEntry returns the name of the field that makes the entry unusable. A Name fails when
// it is empty, ".", absolute, ends in a separator or contains "..". A ServerName fails when it is
// empty or contains "..". A ServerPath or Path fails when ".." leads out of it. Hash must be bare
// decimal digits that fit in 32 bits. Size must be a bare decimal from 1 to 2147483647.
TEST(UpdaterXml, HostileOrImpossibleEntriesAreRefused) {
  const struct {
    FileEntry entry;
    const char* field;
  } cases[] = {
      {Entry("", "", "a.rar", "", "1", "1"), "Name"},
      {Entry("../../.bashrc", "", "a.rar", "", "1", "1"), "Name"},
      {Entry("/etc/passwd", "", "a.rar", "", "1", "1"), "Name"},
      {Entry("bin\\..\\..\\x", "", "a.rar", "", "1", "1"), "Name"},
      {Entry("dir/", "", "a.rar", "", "1", "1"), "Name"},
      {Entry(".", "", "a.rar", "", "1", "1"), "Name"},
      {Entry("a", "", "../a.rar", "", "1", "1"), "ServerName"},
      {Entry("a", "", "", "", "1", "1"), "ServerName"},
      {Entry("a", "", "a.rar", "../../other/", "1", "1"), "ServerPath"},
      {Entry("a", "", "a.rar", "x\\..\\..\\", "1", "1"), "ServerPath"},
      {Entry("a", "../../../", "a.rar", "", "1", "1"), "Path"},
      {Entry("a", "\\..\\..\\..\\home\\", "a.rar", "", "1", "1"), "Path"},
      {Entry("a", "bin/../../../..", "a.rar", "", "1", "1"), "Path"},
      {Entry("a", "", "a.rar", "", "", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "0x1F", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", " 123", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "123 ", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "-1", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "+1", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "4294967296", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "99999999999999999999999", "1"), "Hash"},
      {Entry("a", "", "a.rar", "", "1", ""), "Size"},
      {Entry("a", "", "a.rar", "", "1", "0"), "Size"},
      {Entry("a", "", "a.rar", "", "1", "-5"), "Size"},
      {Entry("a", "", "a.rar", "", "1", "2147483648"), "Size"},
      {Entry("a", "", "a.rar", "", "1", "1e3"), "Size"},
      {Entry("a", "", "a.rar", "", "1", "12.0"), "Size"},
  };
  for (const auto& c : cases) {
    FileEntry e = c.entry;
    // With several faults possible, the exact field name shows which check refused the entry.
    EXPECT_EQ(PrepareFileEntry(e), U(c.field)) << DescribeFileEntry(c.entry).toStdString();
  }
}

}  // namespace
