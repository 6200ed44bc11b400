// The push-server requests as built messages, and the checks on what the server sends.
#include "n4sdk/n4message.h"
#include "n4sdk/n4packer.h"
#include "net/PushFields.h"
#include "net/PushRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Function id and the body's one row, read back the way the server reads them.
struct Read {
  int functionId = 0;
  int rows = 0;
  Fields fields;
};

// Builds the wire message with BuildRequestMessage, then reads it back on its own: the function id
// from its tag item, and the body through a fresh unpacker sized by the length GetRawData reports.
Read ReadBack(const PushRequest& request) {
  Read read;
  const N4Ref<N4Message> message = BuildRequestMessage(request);
  EXPECT_TRUE(message);
  // A null message returns the zeroed Read, so the caller's comparisons fail instead of
  // dereferencing null.
  if (!message) return read;
  read.functionId = message->GetItem(TAG_FUNCTION_ID)->GetInt(0);
  int length = 0;
  const void* body = message->GetItem(TAG_MESSAGE_BODY)->GetRawData(&length, 0);
  const N4Ref<N4Unpacker> unpacker = HoldN4(NewUnPacker(body, length));
  EXPECT_TRUE(unpacker);
  if (!unpacker) return read;
  read.rows = unpacker->GetRowCount();
  // Fields are looked up by the request's own names and in its order, so comparing with the
  // expected list checks order, names and values together.
  for (const auto& field : request.fields) {
    read.fields.emplace_back(field.first.toStdString(), unpacker->GetFieldString(field.first.constData()));
  }
  return read;
}

// Each request is checked twice: once as the PushRequest struct holds it, and once after a round
// trip through the built message.
TEST(PushRequestTest, EachRequestCarriesItsIdAndFieldsInOrder) {
  const struct {
    PushRequest request;
    int functionId;
    Fields fields;
  } cases[] = {
      {SoftwareInfoRequest(), 51029, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}},
      {SubscribeRequest(),
       65010,
       {{"vc_fundaccount", "33324551"}, {"c_oper", "1"}, {"l_depart_no_send", "1001"}, {"subcribe_flag", "-1"}}},
      {HeartbeatRequest(), 20521, {{"cc", "33324551"}}},
      {DownloadCountRequest(QStringLiteral("1004")), 51030, {{"vc_soft_id", "1004"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.functionId);
    EXPECT_EQ(c.request.functionId, c.functionId);
    Fields names;
    // Both names and values are compared here, so a changed default value fails before the round
    // trip.
    for (const auto& field : c.request.fields) names.emplace_back(field.first.toStdString(), field.second.toStdString());
    EXPECT_EQ(names, c.fields);
    const Read read = ReadBack(c.request);
    EXPECT_EQ(read.functionId, c.functionId);
    // Every request body carries exactly one row.
    EXPECT_EQ(read.rows, 1);
    EXPECT_EQ(read.fields, c.fields);
  }
}

TEST(PushRequestTest, NoConnectionSendsNothing) {
  EXPECT_EQ(SendPushRequest(nullptr, SoftwareInfoRequest()), -1);
}

TEST(PushFieldsTest, SoftwareIds) {
  // Accepted ids are plain decimal digits with no leading zero except "0 itself", up to
  // 2147483647. Rejected are the empty string, a leading zero, signs, spaces, other characters,
  // one past 2147483647, and a full-width digit.
  for (const char* good : {"0", "7", "1001", "2147483647"}) EXPECT_TRUE(IsPlainSoftwareId(QString::fromLatin1(good))) << good;
  for (const char* bad : {"", "01", "-1", "+1", " 1", "1 ", "1a", "1.0", "2147483648", "99999999999", "１"}) {
    EXPECT_FALSE(IsPlainSoftwareId(QString::fromUtf8(bad))) << bad;
  }
}

TEST(PushFieldsTest, PathSegmentsAndFileNames) {
  // The empty segment and a lone "." pass, and so does non-ASCII text. Any "..", slash, backslash,
  // "?", "#", percent escape or control character fails.
  for (const char* good : {"", "20240101", "notice-1", "a.b", ".", "公告"}) {
    EXPECT_TRUE(IsSafePathSegment(QString::fromUtf8(good))) << good;
  }
  for (const char* bad : {"..", "a..b", "a/b", "/", "a\\b", "a?b", "a#b", "%2e%2e", "a\nb", "a\tb", "\x7f"}) {
    EXPECT_FALSE(IsSafePathSegment(QString::fromUtf8(bad))) << bad;
  }
  EXPECT_EQ(NoticePageLink(QStringLiteral("20240101"), QStringLiteral("n1")), QStringLiteral("/web/20240101/n1.html"));

  // Spaces and inner dots are allowed. A path separator of either kind, or "..", is not.
  for (const char* good : {"trade.exe", "my client", "a.b.exe"}) EXPECT_TRUE(IsPlainFileName(QString::fromUtf8(good)));
  for (const char* bad : {"../trade", "bin/trade", "bin\\trade.exe", ".."}) EXPECT_FALSE(IsPlainFileName(QString::fromUtf8(bad)));

  // Only the install folder's own file of that name may be started.
  const struct {
    const char* program;
    const char* exeName;
    const char* installDir;
    bool startable;
  } programs[] = {
      {"/opt/c/trade", "trade", "/opt/c/", true},
      {"/opt/c/bin/trade", "bin/trade", "/opt/c/", false},
      {"/opt/trade", "../trade", "/opt/c/", false},
      {"/opt/c/a\\trade", "a\\trade", "/opt/c/", false},
      {"opt/c/trade", "trade", "opt/c/", false},
      {"/opt/c/", "", "/opt/c/", false},
      {"/opt/d/trade", "trade", "/opt/c/", false},
      {"", "trade", "/opt/c/", false},
  };
  // A program is startable only when it is exactly the absolute install folder plus a plain exe
  // name. A subfolder, a parent step, a backslash, a relative folder, an empty name, another
  // folder or an empty program path each fail.
  for (const auto& c : programs) {
    EXPECT_EQ(IsInInstallFolder(QString::fromUtf8(c.program), QString::fromUtf8(c.exeName), QString::fromUtf8(c.installDir)),
              c.startable)
        << c.program;
  }
}

TEST(PushFieldsTest, Sizes) {
  // 3.5 × 1048576 bytes divided by 1048576 gives 3.5, printed with two decimals as "3.50M".
  EXPECT_EQ(SoftSizeText(3.5 * 1048576), QStringLiteral("3.50M"));
  EXPECT_EQ(SoftSizeText(0), QStringLiteral("0.00M"));
  // 3 × 1024 × 1048576 + 10486 bytes is 3072.01 MiB. The text stays in M and never switches to a
  // larger unit.
  EXPECT_EQ(SoftSizeText(1048576.0 * 1024 * 3 + 10486), QStringLiteral("3072.01M"));
}

}  // namespace
