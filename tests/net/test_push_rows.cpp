// The pushed notice rows decoded against the software table and stock codes they
// are handed, with no link, table or configuration behind them.
#include "n4sdk/n4packer.h"
#include "n4sdk/n4ref.h"
#include "net/PushRows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<std::pair<const char*, const char*>>;

// One row of text fields (numbers read back from their text).
N4Ref<N4Unpacker> Unpack(const Row& row) {
  const N4Ref<N4Packer> packer = HoldN4(NewPacker(32));
  packer->Begin();
  // Every field is declared as text, all definitions come before the single row of values, and
  // DecodeNoticeRow must turn texts such as "32" or "-5" into numbers itself.
  for (const auto& field : row) packer->DefineField(field.first, 'S', 255, 4);
  for (const auto& field : row) packer->AppendString(field.second);
  packer->End();
  return HoldN4(NewUnPacker(packer->GetBuffer(), packer->GetLength()));
}

// An upgrade row with hold 0, which decodes to 86400 when the notice is shown.
Row UpgradeRow(const char* softId) {
  return {{"c_indextype", "32"}, {"vc_softid", softId}, {"vc_title", "t"}, {"vc_soft_version", "2.0"},
          {"l_close_second", "0"}};
}

std::optional<InstalledSoftware> Listed(int state, const char* version) {
  return InstalledSoftware{state, QString::fromLatin1(version)};
}

// An upgrade is shown when the look-up reports need-update, reports nothing, or is missing
// entirely. It is hidden when the program is current or not installed, when the id is 1000, or
// when the id is no number.
TEST(NoticeRows, AnUpgradeIsShownOnlyForAnInstalledOutOfDateProgram) {
  const struct {
    const char* name;
    const char* softId;
    std::optional<InstalledSoftware> record;
    bool noTable;  // no look-up function at all
    bool shown;
  } cases[] = {
      {"older installed", "1001", Listed(SOFT_STATE_NEED_UPDATE, "1.0"), false, true},
      {"current installed", "1001", Listed(SOFT_STATE_LATEST, "2.0"), false, false},
      {"listed, not installed", "1001", Listed(SOFT_STATE_NOT_INSTALLED, ""), false, false},
      {"not listed", "1001", std::nullopt, false, true},
      {"no table", "1001", std::nullopt, true, true},
      {"the program itself", "1000", std::nullopt, false, false},
      {"an id that is no number", "../1", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> asked;
    NoticeSources sources;
    // Without a look-up function, sources.installed stays empty and the decoder must cope with
    // that.
    if (!c.noTable) {
      sources.installed = [&](const QString& softId) {
        asked.push_back(softId);
        return c.record;
      };
    }
    const N4Ref<N4Unpacker> row = Unpack(UpgradeRow(c.softId));
    ASSERT_TRUE(row);
    const std::unique_ptr<CommonNotice> notice = DecodeNoticeRow(row.get(), sources);
    ASSERT_EQ(notice != nullptr, c.shown);
    if (notice) {
      EXPECT_EQ(notice->nType, NOTICE_TYPE_UPDATE);
      EXPECT_EQ(notice->strInfo1, QString::fromLatin1(c.softId));
      EXPECT_EQ(notice->nCloseSecond, 86400);
    }
    // Each numeric id, 1000 included, is looked up exactly once. The non-numeric id is left out of
    // this check.
    if (!c.noTable && QString::fromLatin1(c.softId) != QLatin1String("../1")) {
      EXPECT_EQ(asked, std::vector<QString>{QString::fromLatin1(c.softId)});
    }
  }
}

// "l_close_second" is kept as sent; only 0 has a meaning of its own per kind. What
// the pop-up's timer cannot hold is its own affair.
TEST(NoticeRows, TheHoldTimeIsKeptAsSent) {
  // Only a 0 is replaced, and the replacement depends on the kind. Large, 2147483647 and negative
  // holds pass through unchanged.
  const struct {
    const char* kind;
    const char* seconds;
    int kept;
  } cases[] = {
      {"16", "0", 60},          {"16", "45", 45},         {"16", "86401", 86401},
      {"16", "2147483647", 2147483647},                   {"16", "-5", -5},
      {"32", "0", 86400},       {"32", "90000", 90000},   {"32", "-1", -1},
      {"64", "0", 0},           {"64", "100000", 100000}, {"64", "-3", -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("kind ") + c.kind + ", " + c.seconds + " s");
    const N4Ref<N4Unpacker> row = Unpack({{"c_indextype", c.kind}, {"vc_softid", "1001"}, {"vc_title", "t"},
                                          {"vc_filepath", "f"}, {"l_send_date", "20240105"},
                                          {"vc_soft_version", "2.0"}, {"l_close_second", c.seconds}});
    ASSERT_TRUE(row);
    // No sources at all: the kind-32 row for 1001 is still shown, as in the no-table case above.
    const std::unique_ptr<CommonNotice> notice = DecodeNoticeRow(row.get(), NoticeSources{});
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->nCloseSecond, c.kept);
  }
}

// News is shown only when its code appears in the followed codes. An empty code or a missing code
// function drops it.
TEST(NoticeRows, StockNewsNeedsAFollowedCodeAndOnlyItAsksForTheCodes) {
  const struct {
    const char* code;
    const char* codes;
    bool noCodes;  // no stock-code function at all
    bool shown;
  } cases[] = {
      {"600000", "600519,600000", false, true},
      {"600000", "600519", false, false},
      {"", "600519", false, false},
      {"600000", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " in " + c.codes);
    int asked = 0;
    NoticeSources sources;
    if (!c.noCodes) {
      sources.stockCodes = [&] {
        ++asked;
        return QString::fromLatin1(c.codes);
      };
    }
    const N4Ref<N4Unpacker> row = Unpack({{"c_indextype", "2"}, {"vc_code", c.code}, {"vc_filepath", "f"},
                                          {"l_send_date", "20240105"}, {"l_close_second", "0"}});
    ASSERT_TRUE(row);
    const std::unique_ptr<CommonNotice> notice = DecodeNoticeRow(row.get(), sources);
    EXPECT_EQ(notice != nullptr, c.shown);
    if (notice) {
      EXPECT_EQ(notice->nCloseSecond, 60);
    }
    // The code list is asked for at most once per row, and possibly not at all.
    EXPECT_LE(asked, 1);
  }

  // Company news and switches read neither the codes nor the table.
  int asked = 0;
  NoticeSources sources;
  sources.stockCodes = [&] {
    ++asked;
    return QString();
  };
  sources.installed = [&](const QString&) {
    ++asked;
    return std::optional<InstalledSoftware>();
  };
  for (const char* kind : {"16", "64"}) {
    const N4Ref<N4Unpacker> row = Unpack({{"c_indextype", kind}, {"vc_softid", "1001"}, {"vc_filepath", "f"}});
    ASSERT_TRUE(row);
    EXPECT_NE(DecodeNoticeRow(row.get(), sources), nullptr) << kind;
  }
  // The company and switch rows decode without calling either source.
  EXPECT_EQ(asked, 0);
}

}  // namespace
