/*
 * Checks how the command-line helpers choose a start mode from the text of the whole line. Also
 * checks how wide text becomes GBK bytes, including what happens while the GBK codec is switched
 * off.
 */
#include "app/CommandLine.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

namespace {

// Only the end of the line counts, and the match is case-sensitive. "restart" and "--start" end in
// start, and "x-tray" ends in tray. "start tray" ends in tray, while "tray start" ends in start. A
// trailing blank, a quoted path or "exit now" matches nothing.
TEST(StartModeOf, ReadsOnlyTheTailOfTheWholeLine) {
  const struct {
    const char* line;
    StartMode mode;
  } cases[] = {
      {"/opt/quillon/quillon start", kStartModeStart},
      {"/opt/quillon/quillon restart", kStartModeStart},
      {"/opt/quillon/quillon --start", kStartModeStart},
      {"/opt/quillon/quillon exit", kStartModeExit},
      {"/opt/quillon/quillon tray", kStartModeTray},
      {"/opt/quillon/quillon x-tray", kStartModeTray},
      {"/opt/quillon/quillon", kNoStartMode},
      {"\"/opt/quillon/quillon\"", kNoStartMode},
      {"/opt/quillon/quillon Tray", kNoStartMode},
      {"/opt/quillon/quillon START", kNoStartMode},
      {"/opt/quillon/quillon tray ", kNoStartMode},
      {"/opt/quillon/quillon start tray", kStartModeTray},
      {"/opt/quillon/quillon tray start", kStartModeStart},
      {"/opt/quillon/quillon exit now", kNoStartMode},
      {"", kNoStartMode},
      {"tray", kStartModeTray},
  };
  // The line itself is printed with a failed check, so the case that broke can be seen in the
  // output.
  for (const auto& c : cases) EXPECT_EQ(StartModeOf(QString::fromUtf8(c.line)), c.mode) << c.line;
}

TEST(WideToAnsi, MakesNoBreakSpacesSpacesAndWritesGbk) {
  EXPECT_EQ(WideToAnsi(L"quillon\u00a0tray"), "quillon tray");
  EXPECT_EQ(WideToAnsi(L"\u00a0\u00a0"), "  ");
  EXPECT_EQ(WideToAnsi(L"\u542f\u52a8 start"), "\xc6\xf4\xb6\xaf start");  // GBK of the two characters
  EXPECT_EQ(WideToAnsi(L"a\U0001F600b"), "a?b");
  EXPECT_EQ(WideToAnsi(L""), "");
}

// The switch is turned back on straight after the three calls, before any check runs, so the rest
// of the process has a working codec. The last check shows that conversion works again.
TEST(WideToAnsi, WithoutAGbkCodecEveryTextIsEmpty) {
  quillon::setGbkCodecMissing(true);
  const std::string ansi = WideToAnsi(L"quillon tray");
  const QString line = ReadCommandLine();
  const QString text = quillon::fromGbk("\xc6\xf4");
  quillon::setGbkCodecMissing(false);
  EXPECT_EQ(ansi, "");
  EXPECT_TRUE(line.isEmpty()) << "the command line selects no start mode";
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(WideToAnsi(L"quillon tray"), "quillon tray");
}

}  // namespace
