// Messages, packers and unpackers through the library's exported factories.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "Ref.h"
#include "n4sdk/n4message.h"
#include "n4sdk/n4packer.h"

namespace {

std::string bodyOf(N4Packer* packer) {
  return std::string(static_cast<const char*>(packer->GetBuffer()), static_cast<size_t>(packer->GetLength()));
}

Ref<N4Unpacker> unpack(const std::string& body) {
  return Ref<N4Unpacker>(NewUnPacker(body.data(), static_cast<int>(body.size())));
}

// Each of 500 rows holds an 8-byte high-byte string plus the row number, an int from -250 to 249,
// a double from 3670016 to 3670515, and a 300-character path. The path is longer than the declared
// width of 255, so widths must not cut values.
TEST(Packer, RowsRoundTripWithEveryTypeAndNoWidthLimit) {
  Ref<N4Packer> packer(NewPacker(32));
  const std::string gbk = "\xC8\xED\xBC\xFE\xC9\xFD\xBC\xB6";
  const std::string longPath(300, 'p');
  packer->Begin();
  ASSERT_EQ(packer->DefineField("vc_title", 'S', 255, 4), 0);
  ASSERT_EQ(packer->DefineField("l_serial_no", 'I', 10, 0), 0);
  ASSERT_EQ(packer->DefineField("l_soft_size", 'D', 16, 2), 0);
  ASSERT_EQ(packer->DefineField("vc_newpack_downpath", 'S', 255, 4), 0);
  const int rows = 500;
  for (int i = 0; i < rows; ++i) {
    ASSERT_EQ(packer->AppendString((gbk + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(packer->AppendInt(i - 250), 0);
    // 3.5 * 1048576 is 3670016, so row 0 stores 3670016.0 and row 499 stores 3670515.0.
    ASSERT_EQ(packer->AppendDouble(3.5 * 1048576 + i), 0);
    ASSERT_EQ(packer->AppendString(longPath.c_str()), 0);
  }
  EXPECT_EQ(packer->GetBuffer(), nullptr);  // not ended yet
  ASSERT_EQ(packer->End(), 0);

  Ref<N4Unpacker> unpacker = unpack(bodyOf(packer.get()));
  ASSERT_TRUE(unpacker);
  EXPECT_EQ(unpacker->SelectResultSet(0), 0);
  EXPECT_EQ(unpacker->GetRowCount(), rows);
  // IsEndOfRows stays zero while a row is current, and NextRow moves the cursor. After 500 NextRow
  // calls the cursor sits past the last row.
  for (int i = 0; i < rows; ++i) {
    ASSERT_EQ(unpacker->IsEndOfRows(), 0);
    EXPECT_EQ(unpacker->GetFieldString("vc_title"), gbk + std::to_string(i));
    EXPECT_EQ(unpacker->GetFieldInt("l_serial_no"), i - 250);
    EXPECT_DOUBLE_EQ(unpacker->GetFieldDouble("l_soft_size"), 3.5 * 1048576 + i);
    EXPECT_EQ(unpacker->GetFieldString("vc_newpack_downpath"), longPath);
    unpacker->NextRow();
  }
  EXPECT_NE(unpacker->IsEndOfRows(), 0);
  // Past the end, reads do not fail: text comes back empty and numbers come back zero.
  EXPECT_STREQ(unpacker->GetFieldString("vc_title"), "");  // past the last row
  EXPECT_EQ(unpacker->GetFieldInt("l_serial_no"), 0);
}

// Text converts to a number only when the whole text, blanks aside, is that number. " 3670016.5 "
// reads as a double but gives 0 as an int, and "12abc" gives 0 both ways. Numeric fields print as
// decimal text.
TEST(Unpacker, ConvertsAcrossTypesAndAnswersEmptyForMissingFields) {
  Ref<N4Packer> packer(NewPacker(32));
  packer->Begin();
  packer->DefineField("text_int", 'S', 255, 4);
  packer->DefineField("text_real", 'S', 255, 4);
  packer->DefineField("text_junk", 'S', 255, 4);
  // Width and scale of 0 are accepted for int and double fields.
  packer->DefineField("int", 'I', 0, 0);
  packer->DefineField("real", 'D', 0, 0);
  packer->AppendString("25755");
  packer->AppendString(" 3670016.5 ");
  packer->AppendString("12abc");
  packer->AppendInt(INT_MIN);
  packer->AppendDouble(-2.75);
  packer->End();
  Ref<N4Unpacker> u = unpack(bodyOf(packer.get()));
  ASSERT_TRUE(u);

  EXPECT_EQ(u->GetFieldInt("text_int"), 25755);
  EXPECT_DOUBLE_EQ(u->GetFieldDouble("text_int"), 25755.0);
  EXPECT_DOUBLE_EQ(u->GetFieldDouble("text_real"), 3670016.5);
  EXPECT_EQ(u->GetFieldInt("text_real"), 0);  // not a whole int
  EXPECT_EQ(u->GetFieldInt("text_junk"), 0);
  EXPECT_DOUBLE_EQ(u->GetFieldDouble("text_junk"), 0.0);
  EXPECT_STREQ(u->GetFieldString("int"), "-2147483648");
  EXPECT_DOUBLE_EQ(u->GetFieldDouble("int"), -2147483648.0);
  EXPECT_STREQ(u->GetFieldString("real"), "-2.75");
  EXPECT_EQ(u->GetFieldInt("real"), -2);  // cut toward zero
  // An unknown name, a null name and a name in another case all give empty text and zero, not an
  // error.
  EXPECT_STREQ(u->GetFieldString("missing"), "");
  EXPECT_EQ(u->GetFieldInt("missing"), 0);
  EXPECT_DOUBLE_EQ(u->GetFieldDouble("missing"), 0.0);
  EXPECT_STREQ(u->GetFieldString(nullptr), "");
  EXPECT_STREQ(u->GetFieldString("TEXT_INT"), "");  // names are exact
  EXPECT_EQ(u->SelectResultSet(1), -1);
}

// Values fill the fields in definition order and wrap to a new row after the last field. The
// fourth value therefore starts row 2, and End completes that short row with empty text and zero.
TEST(Packer, ValuesConvertToTheFieldTypeAndShortRowsAreCompleted) {
  Ref<N4Packer> packer(NewPacker(32));
  packer->Begin();
  packer->DefineField("plugin_id", 'S', 255, 4);
  packer->DefineField("function_id", 'S', 255, 4);
  packer->DefineField("count", 'I', 0, 0);
  packer->AppendString("n4");
  packer->AppendInt(25755);  // into a text field
  packer->AppendString("42");  // into an int field
  packer->AppendString("second row, cut short");
  packer->End();
  Ref<N4Unpacker> u = unpack(bodyOf(packer.get()));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->GetRowCount(), 2);
  EXPECT_STREQ(u->GetFieldString("function_id"), "25755");
  EXPECT_EQ(u->GetFieldInt("function_id"), 25755);
  EXPECT_EQ(u->GetFieldInt("count"), 42);
  u->NextRow();
  EXPECT_STREQ(u->GetFieldString("plugin_id"), "second row, cut short");
  EXPECT_STREQ(u->GetFieldString("function_id"), "");
  EXPECT_EQ(u->GetFieldInt("count"), 0);
}

// Every refusal returns -1 and leaves the packer usable. The refused cases are a value before any
// field, an empty or null name, an unknown type letter, a repeated name (even with another type)
// and a null string.
TEST(Packer, RefusesFieldsAndValuesItCannotWrite) {
  Ref<N4Packer> packer(NewPacker(32));
  packer->Begin();
  EXPECT_EQ(packer->AppendString("no field yet"), -1);
  EXPECT_EQ(packer->DefineField("", 'S', 255, 4), -1);
  EXPECT_EQ(packer->DefineField(nullptr, 'S', 255, 4), -1);
  EXPECT_EQ(packer->DefineField("a", 'X', 255, 4), -1);
  ASSERT_EQ(packer->DefineField("a", 'S', 255, 4), 0);
  EXPECT_EQ(packer->DefineField("a", 'I', 0, 0), -1);
  EXPECT_EQ(packer->AppendString(nullptr), -1);
  ASSERT_EQ(packer->AppendString("v"), 0);
  EXPECT_EQ(packer->DefineField("b", 'S', 255, 4), -1);  // after the first value
  packer->End();
  EXPECT_GT(packer->GetLength(), 0);
  // Begin discards the finished body and the field list, so the length drops to 0 and field
  // definitions are accepted again.
  packer->Begin();  // starts afresh
  EXPECT_EQ(packer->GetLength(), 0);
  EXPECT_EQ(packer->DefineField("b", 'S', 255, 4), 0);
}

// Zeroing the source bytes after NewUnPacker must not change what is read back, so the unpacker
// keeps its own copy.
TEST(Unpacker, CopiesItsDataAndRefusesWhatIsNoBody) {
  Ref<N4Packer> packer(NewPacker(32));
  packer->Begin();
  packer->DefineField("codes", 'S', 255, 4);
  packer->AppendString("600000");
  packer->End();
  std::string body = bodyOf(packer.get());
  Ref<N4Unpacker> u = unpack(body);
  ASSERT_TRUE(u);
  body.assign(body.size(), '\0');
  EXPECT_STREQ(u->GetFieldString("codes"), "600000");

  // Null data, a negative length, zero length and a valid body cut to its first 9 bytes are all
  // refused with null.
  EXPECT_EQ(NewUnPacker(nullptr, 4), nullptr);
  EXPECT_EQ(NewUnPacker("x", -1), nullptr);
  EXPECT_EQ(NewUnPacker("", 0), nullptr);
  const std::string cut = bodyOf(packer.get()).substr(0, 9);
  EXPECT_EQ(NewUnPacker(cut.data(), static_cast<int>(cut.size())), nullptr);
}

// Prepare sets the function id item, which then reads back both as an int and as decimal text.
TEST(Message, ItemsReadAcrossTypesAndAbsentOnesAreEmpty) {
  Ref<N4Message> message(NewESBMessage(1));
  ASSERT_EQ(message->Prepare(N4_KIND_LOAD_QUERY, 8), 0);
  EXPECT_EQ(message->GetItem(TAG_FUNCTION_ID)->GetInt(0), 8);
  EXPECT_STREQ(message->GetItem(TAG_FUNCTION_ID)->GetString(0), "8");
  // Seeded with -1 so the test sees GetRawData write 0 for an absent item.
  int length = -1;
  // Asking for a tag with no value still yields an item, with empty text, zero and a non-null raw
  // pointer of length 0.
  N4MessageItem* absent = message->GetItem(TAG_ERROR_INFO);
  ASSERT_NE(absent, nullptr);
  EXPECT_STREQ(absent->GetString(0), "");
  EXPECT_EQ(absent->GetInt(0), 0);
  EXPECT_NE(absent->GetRawData(&length, 0), nullptr);
  EXPECT_EQ(length, 0);

  N4MessageItem* body = message->GetItem(TAG_MESSAGE_BODY);
  // The raw bytes are compared with STREQ below, so the test relies on a zero byte following the 5
  // stored bytes.
  ASSERT_EQ(body->SetRawData("51029", 5), 0);
  EXPECT_EQ(body->GetInt(0), 51029);
  EXPECT_STREQ(static_cast<const char*>(body->GetRawData(&length, 0)), "51029");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(body->GetString(1), std::string(""));  // only index 0 holds a value
  EXPECT_EQ(body->SetRawData(nullptr, 3), -1);
  EXPECT_EQ(body->SetRawData("x", -1), -1);

  // A tag out of range, such as 70000 or -1, still yields an item, but that item refuses writes.
  N4MessageItem* outOfRange = message->GetItem(70000);
  ASSERT_NE(outOfRange, nullptr);
  EXPECT_EQ(outOfRange->SetRawData("x", 1), -1);
  EXPECT_NE(message->GetItem(-1), nullptr);
}

// The pointer from GetString must stay readable after later SetRawData and Prepare calls. The same
// item object is kept across Prepare.
TEST(Message, BorrowedPointersOutliveLaterSets) {
  Ref<N4Message> message(NewESBMessage(1));
  message->Prepare(0, 51029);
  N4MessageItem* body = message->GetItem(TAG_MESSAGE_BODY);
  body->SetRawData("first", 5);
  const char* first = body->GetString(0);
  body->SetRawData("second", 6);
  message->Prepare(0, 65010);
  EXPECT_STREQ(first, "first");  // ASan would see a freed buffer here
  EXPECT_EQ(message->GetItem(TAG_MESSAGE_BODY), body);
  EXPECT_STREQ(body->GetString(0), "");  // Prepare emptied it
}

// A raw pointer is used so every count can be checked by hand. The factory gives count 0, and the
// item shares its message's count, so the item's AddRef returns 2.
TEST(Message, AnItemCountsItsMessagesReferences) {
  N4Message* message = NewESBMessage(1);
  ASSERT_EQ(message->AddRef(), 1u);
  N4MessageItem* body = message->GetItem(TAG_MESSAGE_BODY);
  EXPECT_EQ(body->AddRef(), 2u);
  EXPECT_EQ(message->Release(), 1u);
  EXPECT_STREQ(body->GetString(0), "");  // still alive
  // This drops the shared count from 1 to 0, so releasing through the item frees the message.
  EXPECT_EQ(body->Release(), 0u);         // frees the message (ASan checks)
}

// Each refused buffer returns -1 and leaves the earlier content, function id 20521, readable.
TEST(Message, SetBufferRefusesJunkAndKeepsTheMessage) {
  Ref<N4Message> message(NewESBMessage(1));
  message->Prepare(0, 20521);
  // The third entry is 12 bytes built with an explicit length, because a plain C string would stop
  // at its first zero byte.
  const std::string junk[] = {"", "\x01", std::string("\x01\x00\x00\x00\x00\x00\x05\x01\x00\x00\x00\x09", 12),
                              "\x7fnot a message"};
  for (const std::string& bytes : junk) {
    EXPECT_EQ(message->SetBuffer(bytes.data(), static_cast<int>(bytes.size())), -1);
  }
  EXPECT_EQ(message->SetBuffer(nullptr, 0), -1);
  EXPECT_EQ(message->GetItem(TAG_FUNCTION_ID)->GetInt(0), 20521);

  // The pieces are 5, 11 and 9 bytes, for 25 bytes in total. The explicit length keeps the
  // embedded zero bytes.
  const std::string answer("\x01\x00\x00\x00\x01"                   // version, kind 1
                           "\x00\x05\x01\x00\x00\x00\x04\x00\x00\x00\x08"  // function id 8
                           "\x00\x14\x02\x00\x00\x00\x02ok",           // error text "ok"
                           5 + 11 + 9);
  ASSERT_EQ(message->SetBuffer(answer.data(), static_cast<int>(answer.size())), 0);
  EXPECT_EQ(message->GetItem(TAG_FUNCTION_ID)->GetInt(0), 8);
  EXPECT_STREQ(message->GetItem(TAG_ERROR_INFO)->GetString(0), "ok");
  // A buffer without a body leaves the body item empty, so SetBuffer replaces the whole content
  // rather than merging.
  EXPECT_STREQ(message->GetItem(TAG_MESSAGE_BODY)->GetString(0), "");
}

TEST(Message, QueryInterfaceNamesEachKind) {
  Ref<N4Message> message(NewESBMessage(1));
  Ref<N4Packer> packer(NewPacker(32));
  IKnown* out = nullptr;
  EXPECT_EQ(message->QueryInterface(N4_IID_MESSAGE, &out), 0);
  // Release returns 1 because the successful query added a reference on top of the one Ref holds.
  EXPECT_EQ(out->Release(), 1u);
  EXPECT_EQ(message->QueryInterface(N4_IID_PACKER, &out), -1);
  // A failed query sets the out pointer to null.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(packer->QueryInterface(N4_IID_PACKER, &out), 0);
  EXPECT_EQ(out->Release(), 1u);
}

}  // namespace
