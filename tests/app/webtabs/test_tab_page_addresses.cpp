#include "app/CConfigManager.h"
#include "app/DownloadManagerSetup.h"
#include "app/StockCodes.h"
#include "app/webtabs/FirmSites.h"
#include "app/webtabs/TabPageAddresses.h"
#include "platform/Gbk.h"

#include <QFile>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include "TestProgramFolder.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(TabPageAddresses, EveryPageOfTheTable) {
  const QString base = QStringLiteral("http://127.0.0.1:8080");
  struct Case {
    TabPage page;
    const char* pathKey;
    const char* path;
    const char* title;
    const char* url;
  };
  const Case cases[] = {
      {TabPage::Home, "PAGE_INDEX", "/index.html", "Quillon首页", "http://127.0.0.1:8080/index.html"},
      {TabPage::TradingSoftware, "PAGE_HQJY", "/trade.html", "交易软件", "http://127.0.0.1:8080/trade.html"},
      {TabPage::FlashQuotes, "PAGE_FLASHHQ", "/quotes.html", "快速行情", "http://127.0.0.1:8080/quotes.html"},
      {TabPage::MyStocks, "PAGE_ZXINFO", "/mystocks.html", "我的股票",
       "http://127.0.0.1:8080/mystocks.html?codes=600000,000001"},
      {TabPage::AllNotices, "PAGE_ALLNOTICE", "/notices.html", "公告", "http://127.0.0.1:8080/notices.html"},
      {TabPage::MobileSecurities, "PAGE_MOBILEZQ", "/mobile.html", "移动证券", "http://127.0.0.1:8080/mobile.html"},
      // A missing page key: the base address itself.
      {TabPage::Home, "PAGE_INDEX", "", "Quillon首页", "http://127.0.0.1:8080"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(TabPagePathKey(c.page), c.pathKey);
    const TabPageAddress a = MakeTabPageAddress(c.page, base, U(c.path), QStringLiteral("600000,000001"));
    EXPECT_EQ(a.key, base + U(c.path)) << c.pathKey;  // the news key leaves the codes out
    EXPECT_EQ(a.url, U(c.url)) << c.pathKey;
    EXPECT_EQ(a.title, U(c.title)) << c.pathKey;
  }
}

TEST(TabPageAddresses, StockCodesArePercentEncodedIntoTheQuery) {
  const struct {
    const char* codes;
    const char* query;
  } cases[] = {
      {"", "?codes="},
      {"600000,000001", "?codes=600000,000001"},
      {"600000&x=1#top", "?codes=600000%26x%3D1%23top"},
      {"a b+c%d", "?codes=a%20b%2Bc%25d"},
      {"中国", "?codes=%E4%B8%AD%E5%9B%BD"},
      {"1\n2", "?codes=1%0A2"},
  };
  for (const auto& c : cases) {
    const TabPageAddress a = MakeTabPageAddress(TabPage::MyStocks, QStringLiteral("http://h"), QStringLiteral("/z"),
                                                U(c.codes));
    EXPECT_EQ(a.url, QStringLiteral("http://h/z") + U(c.query)) << c.codes;
    EXPECT_EQ(a.key, QStringLiteral("http://h/z")) << c.codes;
  }
}

TEST(TabPageAddresses, PageClickAddressesLieUnderZvsec) {
  const TabPageAddress a = MakePageClickAddress(QStringLiteral("http://127.0.0.1:8080"),
                                                QStringLiteral("/web/20240105/gsgg0001.html"), U("公司公告"));
  EXPECT_EQ(a.key, QStringLiteral("http://127.0.0.1:8080/zvsec/web/20240105/gsgg0001.html"));
  EXPECT_EQ(a.url, a.key);
  EXPECT_EQ(a.title, U("公司公告"));
}

// The configuration is loaded once per process: one program folder for every case.
class ConfiguredFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = new TestProgramFolder();
    ASSERT_TRUE(folder->copyFromBuild(QStringLiteral("liblx_common_z.so")));
    ASSERT_TRUE(folder->writePacked(QStringLiteral("conf/pageurlinfo.ini.rar"),
                                    "[sitepageinfo]\nwebsite_default=http://127.0.0.1:8080\nwebsite_count=2\n"
                                    "website_1=127.0.0.1:8081\nwebsite_2=Mirror.Firm.com\nwebsite_3=127.0.0.1:8083\n"
                                    "PAGE_INDEX=/index.html\nPAGE_ZXINFO=/mystocks.html\n"));
    ASSERT_TRUE(folder->write(QStringLiteral("conf/codesconfig.ini"), quillon::toGbk(U("[zixuninfo]\ncodes=600000\n"))));
    ASSERT_NE(CConfigManager::GetInstance(), nullptr);
    ASSERT_NE(StartDownloadManager(CConfigManager::GetInstance()), nullptr);
  }
  void TearDown() override { delete folder; }
  static inline TestProgramFolder* folder = nullptr;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ConfiguredFolder);

QByteArray CodesFile() {
  QFile file(ConfiguredFolder::folder->path(QStringLiteral("conf/codesconfig.ini")));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(TabPageAddressesFromConfig, ReadAfreshWithTheStoredCodes) {
  ASSERT_TRUE(WriteStockCodes(QStringLiteral("600000")));
  EXPECT_EQ(CurrentTabPageAddress(TabPage::Home).url, QStringLiteral("http://127.0.0.1:8080/index.html"));
  EXPECT_EQ(CurrentTabPageKey(TabPage::Home), QStringLiteral("http://127.0.0.1:8080/index.html"));
  EXPECT_EQ(CurrentTabPageAddress(TabPage::FlashQuotes).url, QStringLiteral("http://127.0.0.1:8080"));
  EXPECT_EQ(CurrentTabPageAddress(TabPage::MyStocks).url, QStringLiteral("http://127.0.0.1:8080/mystocks.html?codes=600000"));

  ASSERT_TRUE(WriteStockCodes(QStringLiteral("600519,000858")));
  EXPECT_EQ(CurrentTabPageAddress(TabPage::MyStocks).url,
            QStringLiteral("http://127.0.0.1:8080/mystocks.html?codes=600519,000858"));
  EXPECT_EQ(CurrentTabPageKey(TabPage::MyStocks), QStringLiteral("http://127.0.0.1:8080/mystocks.html"));
}

TEST(TabPageAddressesFromConfig, StockCodesStayOneLineOfTheFile) {
  ASSERT_TRUE(WriteStockCodes(U("600000,中国")));
  EXPECT_EQ(ReadStockCodes(), U("600000,中国"));
  EXPECT_EQ(CodesFile(), quillon::toGbk(U("[zixuninfo]\ncodes=600000,中国\n")));

  for (const char* codes : {"600000\n[proxy]\nip=1.2.3.4", "1\r2", "\n"}) {
    EXPECT_FALSE(WriteStockCodes(U(codes))) << codes;
    EXPECT_EQ(ReadStockCodes(), U("600000,中国")) << codes;
    EXPECT_EQ(CodesFile(), quillon::toGbk(U("[zixuninfo]\ncodes=600000,中国\n"))) << codes;
  }
}

TEST(TabPageAddressesFromConfig, FirmSitesOfTheConfiguration) {
  const FirmSites sites = FirmSites::FromConfig();
  EXPECT_TRUE(sites.Contains(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 8080));
  EXPECT_TRUE(sites.Contains(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 8081));
  EXPECT_TRUE(sites.Contains(QStringLiteral("http"), QStringLiteral("mirror.firm.com"), 0));
  EXPECT_FALSE(sites.Contains(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 8083));  // beyond website_count
  EXPECT_FALSE(sites.Contains(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 80));
}

}  // namespace
