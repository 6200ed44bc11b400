// Test files and programs are named by one scheme: a file of test cases is
// test_<subject>.cpp, a fuzz target fuzz_<input>.cpp, and a file named test_ holds
// cases; helpers carry the name of what they hold. (Test programs are test_<subject>
// too: quillon_gtest refuses other names.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Why a test-tree file of that name and text breaks the scheme; "" when it keeps it.
std::string NamingProblem(const std::string& name, const std::string& text) {
  static const std::regex kCase(R"((^|\n)\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\()");
  static const std::regex kTestName(R"(test_[a-z0-9_]+\.cpp)");
  static const std::regex kFuzzName(R"(fuzz_[a-z0-9_]+\.cpp)");
  const bool cases = std::regex_search(text, kCase);
  static const std::regex kFuzzEntry(R"((^|\n)(extern "C"\s+)?int\s+LLVMFuzzerTestOneInput\s*\()");
  const bool fuzz = std::regex_search(text, kFuzzEntry);
  if (cases && !std::regex_match(name, kTestName)) return "holds test cases: name it test_<subject>.cpp";
  if (fuzz && !std::regex_match(name, kFuzzName)) return "is a fuzz target: name it fuzz_<input>.cpp";
  if (!cases && name.rfind("test_", 0) == 0) return "is named test_ but holds no test case";
  return "";
}

TEST(TestNaming, TellsEachKindOfFile) {
  const struct {
    const char* name;
    const char* text;
    const char* problem;  // part of the reason; "" when the name fits
  } cases[] = {
      {"test_http_request.cpp", "TEST(HttpRequest, Builds) {}", ""},
      {"test_mainwin.cpp", "#include <x>\n  TEST_F(Mainwin, Shows) {}", ""},
      {"HttpRequestTest.cpp", "TEST(HttpRequest, Builds) {}", "test_<subject>"},
      {"test_Http.cpp", "TEST(Http, Builds) {}", "test_<subject>"},
      {"RaceServer.cpp", "void Serve();", ""},
      {"RaceServer.cpp", "// a comment about TEST(\nint x;", ""},
      {"test_helpers.cpp", "void Help();", "holds no test case"},
      {"fuzz_frames.cpp", "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)", ""},
      {"FramesFuzz.cpp", "int LLVMFuzzerTestOneInput(const uint8_t*, size_t)", "fuzz_<input>"},
      {"Frames.cpp", "// calls LLVMFuzzerTestOneInput(data)", ""},
  };
  for (const auto& c : cases) {
    const std::string problem = NamingProblem(c.name, c.text);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": \"" << problem << "\"";
    }
  }
}

TEST(TestNaming, EveryTestFileFollowsTheScheme) {
  const fs::path root = fs::path(QUILLON_SOURCE_DIR) / "tests";
  int checked = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".c")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string problem = NamingProblem(entry.path().filename().string(), text.str());
    EXPECT_EQ(problem, "") << entry.path().lexically_relative(root).generic_string() << " " << problem;
    ++checked;
  }
  // A walk that found (almost) nothing would pass for the wrong reason.
  EXPECT_GT(checked, 100);
}

}  // namespace
