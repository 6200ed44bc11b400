/*
 * Tests the configuration store that NewConfig creates, in these areas: reference counting and
 * QueryInterface, lookups with defaults, strict conversion of text to int, and
 * ASCII-case-insensitive names. They also cover refusal of anything that cannot be written as one
 * INI line, Save output order and file replacement, Load parsing, the lifetime of returned
 * strings, and use from several threads. Each N4ConfigTest gets a fresh store and temporary
 * folder. Its saved() helper writes the store to a file and reads the text back, so tests compare
 * exact file text. Its loadText helper writes text to a file and loads it, which replaces the
 * store's content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Ref.h"
#include "TempFiles.h"
#include "n4sdk/n4config.h"

using testfiles::TempDir;

namespace {

class N4ConfigTest : public ::testing::Test {
 protected:
  Ref<N4Config> config{NewConfig()};
  TempDir dir;

  // What Save writes for the current content.
  std::string saved() {
    std::string path = dir.file("saved.ini");
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_EQ(config->Save(path.c_str()), 0);
    return testfiles::read_file(path);
  }

  // Loads `text` from a file into the store.
  void loadText(const std::string& text) {
    // The same file name is reused, so each call overwrites the previous input.
    std::string path = dir.file("input.ini");
    testfiles::write_file(path, text);
    ASSERT_EQ(config->Load(path.c_str()), 0);
  }
};

// The factory hands out count 0, so the first AddRef returns 1. Each successful query adds one,
// taking the count to 4; the four releases bring it back to 0.
TEST(N4ConfigCounting, FactoryGivesZeroAndLastReleaseFrees) {
  N4Config* config = NewConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->AddRef(), 1u);
  EXPECT_EQ(config->AddRef(), 2u);

  IKnown* asKnown = nullptr;
  EXPECT_EQ(config->QueryInterface(N4_IID_IKNOWN, &asKnown), 0);
  // Querying as IKnown returns the same object pointer.
  EXPECT_EQ(asKnown, static_cast<IKnown*>(config));
  IKnown* asConfig = nullptr;
  EXPECT_EQ(config->QueryInterface(N4_IID_CONFIG, &asConfig), 0);
  // Seeded with a non-null value so the test sees the failed query clear it.
  IKnown* other = config;
  EXPECT_EQ(config->QueryInterface("N4Connection", &other), -1);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(config->QueryInterface(N4_IID_CONFIG, nullptr), -1);

  EXPECT_EQ(asKnown->Release(), 3u);
  EXPECT_EQ(asConfig->Release(), 2u);
  EXPECT_EQ(config->Release(), 1u);
  EXPECT_EQ(config->Release(), 0u);  // freed: ASan reports a leak or a double free
}

TEST_F(N4ConfigTest, MissingKeysGiveTheDefault) {
  const char* def = "fallback";
  // Pointer equality: a missing key returns the caller's default pointer itself, not a copy.
  EXPECT_EQ(config->GetString("proxy", "ip", def), def);
  // A null default becomes empty text rather than null.
  EXPECT_STREQ(config->GetString("proxy", "ip", nullptr), "");
  EXPECT_EQ(config->GetInt("siteinfo", "servercount", 0), 0);
  EXPECT_EQ(config->GetInt("siteinfo", "servercount", -5), -5);

  ASSERT_EQ(config->SetString("proxy", "port", "1080"), 0);
  EXPECT_EQ(config->GetString("proxy", "ip", def), def);      // section there, key not
  EXPECT_EQ(config->GetString("other", "port", def), def);    // key there, section not
  EXPECT_EQ(config->GetString(nullptr, "port", def), def);
  EXPECT_EQ(config->GetInt("proxy", nullptr, 9), 9);
}

// Surrounding blanks and tabs, a leading sign and leading zeros are accepted. Overflow past the
// int range, empty or blank text, hex, fractions (even "0.0"), inner spaces and a doubled or lone
// sign all give the default. -99 is the sentinel because no accepted case yields it.
TEST_F(N4ConfigTest, TextReadsAsIntOnlyWhenItIsAWholeInt) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"25755", 25755},        {" 42\t", 42},          {"-7", -7},           {"+7", 7},
      {"007", 7},              {"0", 0},               {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"2147483648", -99},   {"-2147483649", -99},
      {"99999999999999999999999", -99},                {"", -99},            {"  ", -99},
      {"12a", -99},            {"0x10", -99},          {"1.5", -99},         {"0.0", -99},
      {"- 1", -99},            {"--1", -99},           {"+", -99},           {"1 2", -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case overwrites the same key, so each read sees only its own text.
    ASSERT_EQ(config->SetString("speed", "timeout", c.text), 0);
    EXPECT_EQ(config->GetInt("speed", "timeout", -99), c.expected);
  }
}

TEST_F(N4ConfigTest, IntsAreStoredAsDecimalText) {
  // INT_MIN and INT_MAX check that both ends of the range survive the text round trip.
  for (int value : {0, 5, -1, 10000, INT_MAX, INT_MIN}) {
    ASSERT_EQ(config->SetInt("n4sdk", "heartbeat_time", value), 0);
    EXPECT_EQ(config->GetString("n4sdk", "heartbeat_time", ""), std::to_string(value));
    EXPECT_EQ(config->GetInt("n4sdk", "heartbeat_time", 1), value);
  }
}

// A set under different ASCII case replaces the value, but the saved file keeps the first
// spelling: "[Proxy]" and "IP".
TEST_F(N4ConfigTest, NamesMatchWithoutAsciiCase) {
  ASSERT_EQ(config->SetString("Proxy", "IP", "127.0.0.1"), 0);
  EXPECT_STREQ(config->GetString("proxy", "ip", ""), "127.0.0.1");
  ASSERT_EQ(config->SetString("PROXY", "Ip", "::1"), 0);
  EXPECT_STREQ(config->GetString("pRoXy", "iP", ""), "::1");
  // Bytes outside ASCII compare exactly.
  ASSERT_EQ(config->SetString("s", "\xC4\xE3", "a"), 0);
  // 0xC4 and 0xE4 differ by 0x20, like ASCII letter case, yet they are not folded together.
  EXPECT_STREQ(config->GetString("s", "\xE4\xE3", "none"), "none");
  EXPECT_EQ(saved(), "[Proxy]\nIP=::1\n\n[s]\n\xC4\xE3=a\n");
}

// Refused are line breaks anywhere, '=' in a key, a key starting with '[', ';' or '#', ']' in a
// section, empty names, blanks at either end of a name, and null arguments. The saved text before
// and after proves that a refusal changes nothing.
TEST_F(N4ConfigTest, RefusesWhatCannotBeOneIniLine) {
  ASSERT_EQ(config->SetString("s", "k", "kept"), 0);
  const std::string before = saved();
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"s", "k", "line\nbreak"}, {"s", "k", "carriage\rreturn"}, {"s", "k", "end\r\n"},
      {"s", "a\nb", "v"},        {"s\r", "k", "v"},              {"s", "a=b", "v"},
      {"s", "[k", "v"},          {"s", ";k", "v"},               {"s", "#k", "v"},
      {"a]b", "k", "v"},         {"", "k", "v"},                 {"s", "", "v"},
      {"s", " k", "v"},          {"s", "k\t", "v"},              {" s", "k", "v"},
      {nullptr, "k", "v"},       {"s", nullptr, "v"},            {"s", "k", nullptr},
  };
  for (const auto& c : refused) {
    // Null pointers are replaced with "(null)" because streaming a null char pointer is undefined.
    SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(null)") << " / " << (c.key ? c.key : "(null)"));
    EXPECT_EQ(config->SetString(c.section, c.key, c.value), -1);
  }
  EXPECT_EQ(config->SetInt("s", "a=b", 1), -1);
  EXPECT_EQ(config->SetInt("s\n", "k", 1), -1);
  EXPECT_EQ(saved(), before);
  EXPECT_STREQ(config->GetString("s", "k", ""), "kept");
}

// The characters refused above are accepted where they cannot break the line, such as '[' inside a
// section, ';' after the first key character, or '#' at the start of a section. Values may hold
// '=' and comment marks, and they may be empty.
TEST_F(N4ConfigTest, OddButWritableNamesAndValuesRoundTrip) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"a[b", "k[1]", "x=y=z"},         {"#s", "k;1", "; not a comment"},
      {"s p a c e", "k e y", "[not a header]"}, {"pageurl", "PAGE_INDEX", "/index.html#top?a=1&b=2"},
      {"s", "empty", ""},
  };
  for (const auto& c : cases) ASSERT_EQ(config->SetString(c.section, c.key, c.value), 0) << c.key;
  std::string path = dir.file("odd.ini");
  ASSERT_EQ(config->Save(path.c_str()), 0);
  Ref<N4Config> reloaded(NewConfig());
  ASSERT_EQ(reloaded->Load(path.c_str()), 0);
  for (const auto& c : cases) {
    EXPECT_STREQ(reloaded->GetString(c.section, c.key, "missing"), c.value) << c.key;
  }
}

// Sections, and keys within a section, are saved in the order they were first set. Overwriting a
// key keeps its place, and sections are separated by one blank line with none at the end.
TEST_F(N4ConfigTest, SaveKeepsFirstSetOrder) {
  config->SetString("n4sdk", "servers", "127.0.0.1:9000");
  config->SetString("safe", "safe_level", "none");
  config->SetInt("n4sdk", "heartbeat_time", 5);
  config->SetString("n4sdk", "servers", "127.0.0.1:9001");  // keeps its place
  config->SetString("a", "z", "1");
  config->SetString("a", "b", "2");
  EXPECT_EQ(saved(),
            "[n4sdk]\nservers=127.0.0.1:9001\nheartbeat_time=5\n\n"
            "[safe]\nsafe_level=none\n\n"
            "[a]\nz=1\nb=2\n");
}

// Blanks around names and values are trimmed, and whole-line ';' or '#' comments are dropped.
// Lines are skipped when they have no section, no '=', an empty key, an unclosed header, or text
// after a header other than a comment. A value keeps everything after its first '='.
TEST_F(N4ConfigTest, LoadReadsWhatPeopleWriteInIniFiles) {
  const struct {
    const char* name;
    std::string file;
    std::string saved;
  } cases[] = {
      {"crlf, comments, blank lines, blanks around names and values",
       "; top\r\n[ proxy ]\r\n\r\n  ip =  127.0.0.1 \r\n# note\r\n\tport\t=\t1080\r\n",
       "[proxy]\nip=127.0.0.1\nport=1080\n"},
      {"lone CR line ends and no final line end", "[a]\rk=1\rj=2", "[a]\nk=1\nj=2\n"},
      {"repeated key keeps its first place and its last value",
       "[s]\nk=1\nj=2\nK=3\n", "[s]\nk=3\nj=2\n"},
      {"repeated section continues the first", "[s]\na=1\n[t]\nb=2\n[S]\nc=3\n",
       "[s]\na=1\nc=3\n\n[t]\nb=2\n"},
      {"lines that are not INI are skipped",
       "orphan=1\n[s]\njust text\n=nokey\n[broken\n[x] trailing\na=1\n", "[s]\na=1\n"},
      {"a header with a comment", "[s] ; the section\na=1\n", "[s]\na=1\n"},
      {"keys under an empty header are skipped", "[s]\na=1\n[]\nb=2\n[t]\nc=3\n",
       "[s]\na=1\n\n[t]\nc=3\n"},
      {"empty section kept", "[empty]\n[s]\na=\n", "[empty]\n\n[s]\na=\n"},
      {"byte order mark", "\xEF\xBB\xBF[s]\na=1\n", "[s]\na=1\n"},
      {"values keep '=' and comment marks", "[s]\nurl=http://h/p?a=b#frag ; x\n",
       "[s]\nurl=http://h/p?a=b#frag ; x\n"},
      {"lines with NUL bytes are skipped", std::string("[s]\na=1\nb=x\0y\n", 14), "[s]\na=1\n"},
      {"empty file", "", ""},
  };
  // Every case loads into the same store, which depends on Load replacing the content, as the next
  // test checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadText(c.file);
    EXPECT_EQ(saved(), c.saved);
  }
}

TEST_F(N4ConfigTest, LoadReplacesTheContentAndAFailedLoadKeepsIt) {
  config->SetString("old", "k", "1");
  loadText("[new]\nk=2\n");
  EXPECT_STREQ(config->GetString("old", "k", "gone"), "gone");
  EXPECT_STREQ(config->GetString("new", "k", ""), "2");

  // Failed loads (a missing file, a folder or a null path) return -1 and keep the content loaded
  // before.
  EXPECT_EQ(config->Load(dir.file("missing.ini").c_str()), -1);
  EXPECT_EQ(config->Load(dir.path().c_str()), -1);  // a folder
  EXPECT_EQ(config->Load(nullptr), -1);
  EXPECT_STREQ(config->GetString("new", "k", ""), "2");
}

// The pointer from the first GetString must still hold "600000" after a later set and a load.
TEST_F(N4ConfigTest, ReturnedTextOutlivesLaterSetsAndLoads) {
  config->SetString("zixuninfo", "codes", "600000");
  const char* first = config->GetString("zixuninfo", "codes", "");
  config->SetString("zixuninfo", "codes", "000001,000002");
  loadText("[zixuninfo]\ncodes=300750\n");
  EXPECT_STREQ(first, "600000");
  EXPECT_STREQ(config->GetString("zixuninfo", "codes", ""), "300750");
}

TEST_F(N4ConfigTest, EightBitValuesRoundTripUnchanged) {
  // GBK text, including trail bytes in the ASCII range and every high byte.
  std::string all;
  // This builds all 128 bytes from 0x80 to 0xFF.
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  const std::string gbk = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7 \x81\x40\x95\x5C";
  ASSERT_EQ(config->SetString("notice", "title", gbk.c_str()), 0);
  ASSERT_EQ(config->SetString("notice", "bytes", all.c_str()), 0);
  ASSERT_EQ(config->SetString("\xD7\xD4\xD1\xA1", "\xB4\xFA\xC2\xEB", "600000"), 0);

  std::string path = dir.file("gbk.ini");
  ASSERT_EQ(config->Save(path.c_str()), 0);
  // The file must hold the value bytes exactly, with no escaping.
  EXPECT_NE(testfiles::read_file(path).find("title=" + gbk + "\n"), std::string::npos);

  Ref<N4Config> reloaded(NewConfig());
  ASSERT_EQ(reloaded->Load(path.c_str()), 0);
  EXPECT_EQ(reloaded->GetString("notice", "title", ""), gbk);
  EXPECT_EQ(reloaded->GetString("notice", "bytes", ""), all);
  EXPECT_STREQ(reloaded->GetString("\xD7\xD4\xD1\xA1", "\xB4\xFA\xC2\xEB", ""), "600000");
}

TEST_F(N4ConfigTest, SaveReplacesThroughATemporaryInTheSameFolder) {
  std::string path = dir.file("connectinfo.ini");
  testfiles::write_file(path, "old content\n");
  // A non-default mode is set first so the test can see Save keep it on the replaced file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  config->SetString("proxy", "ip", "127.0.0.1");
  ASSERT_EQ(config->Save(path.c_str()), 0);
  EXPECT_EQ(testfiles::read_file(path), "[proxy]\nip=127.0.0.1\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only the target file may be left, so no temporary file remains after a successful save.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "connectinfo.ini");
    ++files;
  }
  EXPECT_EQ(files, 1);

  EXPECT_EQ(config->Save(dir.file("no/such/folder.ini").c_str()), -1);
  EXPECT_EQ(config->Save(dir.path().c_str()), -1);  // a folder cannot be replaced by a file
  EXPECT_EQ(config->Save(""), -1);
  // Failed saves must not leave a temporary file behind either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Six threads each write their own section and one shared key 300 times. Thread 0 also saves and
// reloads every 30 rounds, that is at rounds 0, 30 and so on up to 270.
TEST_F(N4ConfigTest, OneStoreServesSeveralThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  const std::string path = dir.file("shared.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string section = "thread" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        config->SetInt(section.c_str(), "round", i);
        EXPECT_EQ(config->GetInt(section.c_str(), "round", -1), i);
        config->SetString("shared", "codes", std::to_string(i).c_str());
        // Other threads overwrite the shared key at any time, so only non-empty text is checked.
        const char* shared = config->GetString("shared", "codes", "");
        EXPECT_FALSE(std::string(shared).empty());
        if (t == 0 && i % 30 == 0) {
          EXPECT_EQ(config->Save(path.c_str()), 0);
          Ref<N4Config> copy(NewConfig());
          EXPECT_EQ(copy->Load(path.c_str()), 0);
          // Thread 0 sets its own round before saving in the same iteration, so the reloaded copy
          // always has it.
          EXPECT_NE(copy->GetInt("thread0", "round", -1), -1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // The lookup in upper case also checks case folding, and 299 is the last round each thread
    // wrote.
    EXPECT_EQ(config->GetInt(("THREAD" + std::to_string(t)).c_str(), "round", -1), kRounds - 1);
  }
}

}  // namespace
