/*
 * Checks BuildSoftwareText, which writes a SoftwareTable as one brace-wrapped text: a
 * FuncID:[{date,size,downcount,md5,status}] record for each entry, and "{}" for an empty table.
 */
#include "app/SoftwareText.h"

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

void Add(SoftwareTable& table, const char* id, const char* date, const char* size, const char* count, const char* md5,
         int state) {
  auto info = std::make_unique<SoftwareInfo>();
  info->strSoftId = QString::fromUtf8(id);
  info->strBuildDate = QString::fromUtf8(date);
  info->strSoftSize = QString::fromUtf8(size);
  info->strDownNumber = QString::fromUtf8(count);
  info->strExeMd5 = QString::fromUtf8(md5);
  info->nState = state;
  // Keyed by id, so a repeated id replaces the earlier record.
  table[info->strSoftId] = std::move(info);
}

TEST(SoftwareText, EmptyTable) { EXPECT_EQ(BuildSoftwareText(SoftwareTable()), QStringLiteral("{}")); }

// Records come out in the table's key order, which compares ids as text, so the order is 1001,
// 1003, then 999. Only the eight-character date gains the year, month and day marks; the
// seven-character and empty ones pass unchanged.
TEST(SoftwareText, RecordsInTableOrderWithTheirDates) {
  SoftwareTable table;
  Add(table, "1003", "20240105", "12.50M", "321", "abc", 2);
  Add(table, "1001", "2024015", "1.00M", "0", "", 1);  // not 8 characters: as it stands
  Add(table, "999", "", "3.20M", "7", "d41d", 3);
  EXPECT_EQ(BuildSoftwareText(table),
            QString::fromUtf8("{Func1001:[{date:\"2024015\",size:\"1.00M\",downcount:\"0\",md5:\"\",status:\"1\"}],"
                              "Func1003:[{date:\"2024年01月05日\",size:\"12.50M\",downcount:\"321\",md5:\"abc\",status:\"2\"}],"
                              "Func999:[{date:\"\",size:\"3.20M\",downcount:\"7\",md5:\"d41d\",status:\"3\"}]}"));
}

TEST(SoftwareText, FieldsGoInAsTheyStand) {
  SoftwareTable table;
  // The date's eight characters split as four, two and two around the marks, and no %-sequence is
  // expanded; quotes and backslashes in the other fields are not escaped.
  Add(table, "1002", "%1%2%3%4", "a'b", "c\\d", "%6", 1);
  EXPECT_EQ(BuildSoftwareText(table),
            QString::fromUtf8("{Func1002:[{date:\"%1%2年%3月%4日\",size:\"a'b\",downcount:\"c\\d\",md5:\"%6\",status:\"1\"}]}"));
}

}  // namespace
