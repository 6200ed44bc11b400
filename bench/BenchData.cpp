/*
 * Makes the benchmark data from seeded generators, so each run of the same plan gets the same
 * bytes. Each source file is written under src/, packed by lx_pack into a www/ subfolder and
 * deleted, and its line is collected into its workload's list. prepare checks the key file first
 * and calls make only when the key differs; the key is written last, after every pack and list.
 */
#include "BenchData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "CommandRun.h"
#include "FileText.h"
#include "DownloadList.h"

namespace fs = std::filesystem;

namespace {

const char kKeyFile[] = "made-for";

// A small fast generator, so that the data is the same on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call adds a fixed step to the state and mixes the sum with shifts and multiplications, so
  // a seed fixes the whole sequence.
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int64_t between(int64_t low, int64_t high) {
    // Inclusive at both ends: between(1, 4) takes next() modulo 4 and adds 1, giving 1 to 4.
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }

 private:
  uint64_t state_;
};

bool write_random(const std::string& path, int64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Random random(seed);
  // 131072 words, 1 MiB per pass; the last pass writes only what is left, e.g. 1000 bytes for a
  // size of 1000.
  std::vector<uint64_t> block(1 << 17);
  for (int64_t left = size; left > 0 && out;) {
    for (uint64_t& word : block) word = random.next();
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  return static_cast<bool>(out.flush());
}

// Text of made-up words and numbers, which packs to about a third of its size.
bool write_text(const std::string& path, int64_t size, uint64_t seed) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "qu", "ion",
                                           "der", "ex", "pre", "al", "ing", "or", "st", "ba", "ce", "du"};
  Random random(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 2048; ++i) {
    std::string word;
    // 2048 words of one to four syllables, each syllable drawn from the 20 listed.
    for (int n = static_cast<int>(random.between(1, 4)); n > 0; --n) word += kSyllables[random.next() % 20];
    words.push_back(word);
  }
  std::string text;
  while (static_cast<int64_t>(text.size()) < size) {
    for (int n = static_cast<int>(random.between(6, 14)); n > 0; --n) {
      // About one token in eight is a number below 100000; the rest are words from the list.
      if (random.next() % 8 == 0) {
        text += std::to_string(random.next() % 100000);
      } else {
        text += words[random.next() % words.size()];
      }
      text += ' ';
    }
    // Each line holds 6 to 14 tokens; its last space becomes the newline.
    text.back() = '\n';
  }
  // Cuts the text to exactly `size` bytes, possibly mid-word; a size of 0 leaves it empty.
  text.resize(static_cast<std::size_t>(size));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

std::string numbered(const char* prefix, int i, const char* suffix) {
  char text[64];
  // E.g. ("p", 7, ".bin") gives "p0007.bin"; four digits at least, more past 9999.
  std::snprintf(text, sizeof text, "%s%04d%s", prefix, i, suffix);
  return text;
}

}  // namespace

BenchData::BenchData(std::string folder, BenchPlan plan, std::string lx_pack)
    : folder_(std::move(folder)), plan_(std::move(plan)), lx_pack_(std::move(lx_pack)) {}

bool BenchData::prepare(std::string* error) {
  // A missing key file, or one made for another plan, remakes everything.
  if (read_all(folder_ + "/" + kKeyFile) == plan_.data_key()) {
    std::printf("data: reusing %s\n", folder_.c_str());
    return true;
  }
  std::printf("data: making %s (once)\n", folder_.c_str());
  std::fflush(stdout);
  std::error_code ignored;
  // Old data goes first, so no file of an earlier plan stays behind.
  fs::remove_all(folder_, ignored);
  if (!make(error)) return false;
  // Written only after make succeeds, so an interrupted run leaves no key and the next one makes
  // the data again.
  if (!write_all(folder_ + "/" + kKeyFile, plan_.data_key())) {
    *error = "cannot write " + folder_ + "/" + kKeyFile;
    return false;
  }
  return true;
}

bool BenchData::make(std::string* error) {
  std::error_code failed;
  for (const char* dir : {"/src", "/www/w", "/www/a", "/www/b", "/www/c"}) fs::create_directories(folder_ + dir, failed);
  if (failed) {
    *error = "cannot make folders under " + folder_ + ": " + failed.message();
    return false;
  }
  const std::string src = folder_ + "/src/";
  // Writes one source file and packs it.
  const auto add = [&](const std::string& name, const std::string& server_folder, int64_t size, bool text,
                       uint64_t seed, std::string* list) {
    if (!(text ? write_text(src + name, size, seed) : write_random(src + name, size, seed))) {
      *error = "cannot write " + src + name;
      return false;
    }
    // The pack lands at www/<server_folder>/<name>.rar, and its list line names that path and the
    // unpacked name.
    return pack(src + name, server_folder + "/" + name + ".rar", name, list, error);
  };
  const auto save = [&](char workload, const std::string& list) {
    if (write_all(list_path(workload), list)) return true;
    *error = "cannot write " + list_path(workload);
    return false;
  };

  std::string list;
  // Seeds are fixed per file (1, 2, 100 + i, 1000 + i) and per size generator (3, 4), so sizes and
  // contents repeat across runs.
  if (!add("warm.bin", "w", 1000, false, 1, &list) || !save('w', list)) return false;

  list = "# (a) one incompressible pack\n";
  if (!add("big.bin", "a", plan_.big_bytes, false, 2, &list) || !save('a', list)) return false;

  list = "# (b) many small incompressible packs\n";
  Random sizes(3);
  for (int i = 0; i < plan_.many_count; ++i) {
    const int64_t size = sizes.between(plan_.many_min_bytes, plan_.many_max_bytes);
    if (!add(numbered("p", i, ".bin"), "b", size, false, 100 + i, &list)) return false;
  }
  if (!save('b', list)) return false;

  // (c) mostly text, every fourth file binary; the small ones' sizes spread evenly
  // over their logarithm.
  list = "# (c) compressible files of mixed sizes\n";
  static const char* const kExtensions[] = {".dll", ".txt", ".xml", ".dat"};
  Random mixed(4);
  for (int i = 0; i < plan_.mixed_count; ++i) {
    int64_t size;
    // With mixed_big_every 25, files 12, 37, 62 and so on are big: 8 of the full plan's 200.
    if (i % plan_.mixed_big_every == plan_.mixed_big_every / 2) {
      size = mixed.between(plan_.mixed_big_min_bytes, plan_.mixed_big_max_bytes);
    } else {
      const double fraction = static_cast<double>(mixed.next() % 1000000) / 1e6;
      // 200 times (max / 200) to the power fraction, with fraction in [0, 1): from 200 bytes up to
      // just under mixed_small_max_bytes.
      size = static_cast<int64_t>(200.0 * std::pow(static_cast<double>(plan_.mixed_small_max_bytes) / 200.0, fraction));
    }
    if (!add(numbered("file", i, kExtensions[i % 4]), "c", size, i % 4 != 3, 1000 + i, &list)) return false;
  }
  if (!save('c', list)) return false;
  // The unpacked sources and lx_pack's output file are not part of the data.
  fs::remove_all(folder_ + "/src", failed);
  fs::remove(folder_ + "/lx_pack.out", failed);
  return true;
}

bool BenchData::pack(const std::string& source, const std::string& server_file, const std::string& local_file,
                     std::string* list, std::string* error) {
  const std::string out = folder_ + "/lx_pack.out";
  const CommandResult packed = run_command({lx_pack_, source, www() + "/" + server_file}, out);
  long long size = 0;
  unsigned long crc = 0;
  // lx_pack's standard output must start with the packed size and the CRC-32 as decimal numbers.
  if (!packed.ok() || std::sscanf(read_all(out).c_str(), "%lld %lu", &size, &crc) != 2) {
    *error = "cannot pack " + source + " with " + lx_pack_;
    return false;
  }
  *list += DownloadList::line(static_cast<int>(size), static_cast<uint32_t>(crc), server_file, local_file);
  // Each source is deleted once packed, so src/ holds one unpacked file at a time.
  fs::remove(source);
  return true;
}
