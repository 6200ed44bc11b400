// grabkit_bench: grabkit against curl on the same work, served by nginx on
// loopback: (a) one incompressible pack in ranges of 1024000 bytes on one
// connection, (b) many small packs, (c) compressible files of mixed sizes,
// unpacked and CRC-tested, (d) the same files all present already. Each side
// runs at least three times, the two alternating; the medians and their ratios
// are printed, then the goals.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchPlan.h"
#include "CommandRun.h"
#include "DownloadList.h"
#include "Figures.h"
#include "GrabkitLibrary.h"
#include "GrabkitMeasure.h"
#include "GrabkitRun.h"
#include "NginxServer.h"
#include "ReferenceWork.h"
#include "Report.h"
#include "ServerConnect.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: grabkit_bench [--full] [--runs N] [--only a|b|c] [--quiet-library] [--folder DIR]\n"
    "\n"
    "Measures grabkit against curl (and gzip -d, zlib) on four workloads served by an\n"
    "nginx of its own on 127.0.0.1. Without --full, a small run of a few MiB.\n"
    "  --full            the full sizes: a 512 MiB pack, 2000 small packs, 200 mixed files\n"
    "  --runs N          each side N times (at least 3; default 3)\n"
    "  --only W          only workload W ((c) brings (d) with it), e.g. to profile it\n"
    "  --quiet-library   the library logs only its failures, to see what its log costs\n"
    "                    (by default it logs everything into work/grabkit.log)\n"
    "  --folder DIR      where the data (made once, then reused) and the downloads go\n"
    "                    (default: " GRABKIT_BENCH_FOLDER ")\n";

using Side = std::function<bool(Sample*, std::string*)>;

struct Bench {
  BenchPlan plan;
  std::string data;  // the data's folder
  std::string work;  // download folders, nginx, the library's log
  ServerAddress server;
  std::string base_url;
  clockid_t reactor_cpu = CLOCK_MONOTONIC;
  int timeout_ms = 0;
  Report report;

  std::string grabkit_root() const { return work + "/grabkit/"; }
  std::string reference_root() const { return work + "/reference/"; }
};

bool failed(const std::string& what) {
  std::fprintf(stderr, "grabkit_bench: %s\n", what.c_str());
  return false;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fresh_folder(const std::string& path, std::string* error) {
  std::error_code failed;
  fs::remove_all(path, failed);
  fs::create_directories(path, failed);
  if (failed) *error = "cannot make " + path + ": " + failed.message();
  return !failed;
}

bool load_list(const std::string& path, DownloadList* list, std::string* error) {
  if (list->parse(read_all(path), error) && list->count() > 0) return true;
  *error = path + ": " + (error->empty() ? "no file" : *error);
  return false;
}

std::string own_folder() {
  std::error_code failed;
  return fs::read_symlink("/proc/self/exe", failed).parent_path().string();
}

std::string mib(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Both sides `runs` times, alternating, each after the disk has caught up.
bool measure(int runs, const Side& grabkit, const Side& reference, std::vector<Sample>* sides, std::string* error) {
  std::vector<Sample> g, r;
  for (int i = 0; i < runs; ++i) {
    Sample s;
    ::sync();
    if (!grabkit(&s, error)) return false;
    g.push_back(s);
    ::sync();
    if (!reference(&s, error)) return false;
    r.push_back(s);
  }
  *sides = {median_of(g), median_of(r)};
  return true;
}

Side grabkit_side(Bench& bench, DownloadList& list, bool fresh, int* responses) {
  return [&bench, &list, fresh, responses](Sample* out, std::string* error) {
    if (fresh && !fresh_folder(bench.grabkit_root(), error)) return false;
    GrabkitMeasure measure(bench.server, bench.reactor_cpu, bench.timeout_ms);
    return measure.run(list, bench.grabkit_root(), out, responses, error);
  };
}

Figures figures_of(const CommandResult& run) {
  Figures f;
  f.wall = run.wall_seconds;
  f.user = run.user_seconds;
  f.system = run.system_seconds;
  f.cpu = f.user + f.system;
  return f;
}

// curl with a configuration file; standard output into `output` when given.
bool run_curl(Bench& bench, const std::string& config, const std::string& output, Figures* out,
              std::string* error) {
  const std::string path = bench.work + "/curl.config";
  std::ofstream(path, std::ios::trunc) << config;
  const CommandResult curl = run_command({"curl", "--silent", "--show-error", "--config", path}, output);
  if (!curl.ok()) {
    *error = "curl failed (exit status " + std::to_string(curl.exit_status) + ")";
    return false;
  }
  *out = figures_of(curl);
  return true;
}

void add_to(Figures* total, const Figures& part) {
  total->wall += part.wall;
  total->user += part.user;
  total->system += part.system;
  total->cpu += part.cpu;
}

// The ratios of a download and its goals: grabkit's wire time at most curl's
// wall time, its wire CPU (per GB, the same bytes) at most 1.5 times curl's.
void compare_with_curl(Bench& bench, const std::string& workload, const std::vector<Sample>& sides) {
  const Figures& g = sides[0][0].figures;
  const Figures& wire = *find_part(sides[0], "  wire");
  const Figures& curl = sides[1][0].figures;
  bench.report.line("grabkit / curl: wall " + Report::ratio(g.wall, curl.wall) + ", CPU " + Report::ratio(g.cpu, curl.cpu) +
                    "; wire / curl: wall " + Report::ratio(wire.wall, curl.wall) + ", CPU " +
                    Report::ratio(wire.cpu, curl.cpu));
  bench.report.goal(workload + " grabkit's wire time / curl's wall time", wire.wall / curl.wall, 1.0);
  bench.report.goal(workload + " grabkit's wire CPU per GB / curl's", wire.cpu / curl.cpu, 1.5);
}

// (a) one pack in ranges on one connection: curl gets the same ranges with "next".
bool big_pack(Bench& bench) {
  DownloadList list;
  std::string error;
  if (!load_list(bench.data + "/a.list", &list, &error)) return failed(error);
  const file_info& f = list.at(0);
  const std::string config = curl_ranges_config(bench.base_url + f.server_path + "/" + f.server_name, f.size, 1024000);
  int responses = 0;
  const Side reference = [&](Sample* out, std::string* error) {
    if (!fresh_folder(bench.reference_root(), error)) return false;
    const std::string target = bench.reference_root() + f.server_name;
    Figures curl;
    if (!run_curl(bench, config, target, &curl, error)) return false;
    std::error_code failed;
    if (fs::file_size(target, failed) != static_cast<uintmax_t>(f.size)) {
      *error = "curl wrote a pack of another size";
      return false;
    }
    *out = {Part{"curl", curl}};
    return true;
  };
  std::vector<Sample> sides;
  if (!measure(bench.plan.runs, grabkit_side(bench, list, true, &responses), reference, &sides, &error)) {
    return failed("(a) " + error);
  }
  bench.report.table("(a) one incompressible pack of " + mib(f.size) + " in " + std::to_string(responses) +
                         " ranges of 1024000 bytes on one connection",
                     bench.plan.runs, list.total_size(), sides);
  compare_with_curl(bench, "(a)", sides);
  return true;
}

// (b) many small packs: curl fetches the same files one after the other on one connection.
bool many_packs(Bench& bench) {
  DownloadList list;
  std::string error;
  if (!load_list(bench.data + "/b.list", &list, &error)) return failed(error);
  int responses = 0;
  const Side reference = [&](Sample* out, std::string* error) {
    if (!fresh_folder(bench.reference_root(), error)) return false;
    Figures curl;
    if (!run_curl(bench, curl_files_config(bench.base_url, list, bench.reference_root()), "", &curl, error)) return false;
    for (int i = 0; i < list.count(); ++i) {
      std::error_code failed;
      if (fs::file_size(bench.reference_root() + list.at(i).server_name, failed) !=
          static_cast<uintmax_t>(list.at(i).size)) {
        *error = std::string("curl wrote ") + list.at(i).server_name + " of another size";
        return false;
      }
    }
    *out = {Part{"curl", curl}};
    return true;
  };
  std::vector<Sample> sides;
  if (!measure(bench.plan.runs, grabkit_side(bench, list, true, &responses), reference, &sides, &error)) {
    return failed("(b) " + error);
  }
  bench.report.table("(b) " + std::to_string(list.count()) + " incompressible packs of 16-64 KiB, " +
                         mib(list.total_size()) + ", on one connection",
                     bench.plan.runs, list.total_size(), sides);
  compare_with_curl(bench, "(b)", sides);
  return true;
}

// (c) and (d): the mixed files, unpacked and tested; then all of them present.
bool mixed_files(Bench& bench) {
  DownloadList list;
  std::string error;
  if (!load_list(bench.data + "/c.list", &list, &error)) return failed(error);
  int responses = 0;
  const Side reference = [&](Sample* out, std::string* error) {
    const std::string root = bench.reference_root();
    if (!fresh_folder(root, error)) return false;
    Figures curl, gzip, crc, zlib, total;
    total.user = total.system = 0;
    if (!run_curl(bench, curl_files_config(bench.base_url, list, root), "", &curl, error)) return false;
    std::vector<std::string> argv = {"gzip", "-d", "-f", "-S", ".rar"};
    for (int i = 0; i < list.count(); ++i) argv.push_back(root + list.at(i).server_name);
    const CommandResult unpacked = run_command(argv);
    if (!unpacked.ok()) {
      *error = "gzip -d failed";
      return false;
    }
    gzip = figures_of(unpacked);
    int mismatches = 0;
    crc = crc_pass(list, root, &mismatches);
    if (mismatches == 0) zlib = zlib_unpack_in_memory(list, bench.data + "/www", &mismatches);
    if (mismatches != 0) {
      *error = std::to_string(mismatches) + " files differ from the list";
      return false;
    }
    for (const Figures* part : {&curl, &gzip, &crc}) add_to(&total, *part);
    *out = {Part{"curl + gzip -d + crc pass", total}, Part{"  curl", curl}, Part{"  gzip -d", gzip},
            Part{"  crc pass (zlib)", crc}, Part{"zlib unpack + crc in memory", zlib}};
    return true;
  };
  std::vector<Sample> sides;
  if (!measure(bench.plan.runs, grabkit_side(bench, list, true, &responses), reference, &sides, &error)) {
    return failed("(c) " + error);
  }
  int64_t unpacked_bytes = 0;
  for (int i = 0; i < list.count(); ++i) {
    std::error_code failed;
    unpacked_bytes += static_cast<int64_t>(fs::file_size(bench.grabkit_root() + list.at(i).name, failed));
  }
  bench.report.table("(c) " + std::to_string(list.count()) + " compressible files of mixed sizes, " +
                         mib(list.total_size()) + " of packs (" + mib(unpacked_bytes) + " unpacked) in " +
                         std::to_string(responses) + " responses, unpacked and CRC-tested",
                     bench.plan.runs, list.total_size(), sides);
  const Figures& g = sides[0][0].figures;
  const Figures& g_unpack = *find_part(sides[0], "  unpack");
  const Figures& g_crc = *find_part(sides[0], "  crc test");
  const Figures& r = sides[1][0].figures;
  const Figures& gzip = *find_part(sides[1], "  gzip -d");
  const Figures& crc = *find_part(sides[1], "  crc pass (zlib)");
  const Figures& zlib = *find_part(sides[1], "zlib unpack + crc in memory");
  bench.report.line("grabkit / (curl + gzip -d + crc pass): wall " + Report::ratio(g.wall, r.wall) + ", CPU " +
                    Report::ratio(g.cpu, r.cpu));
  bench.report.line("grabkit's unpack + crc test / (gzip -d + crc pass): wall " +
                    Report::ratio(g_unpack.wall + g_crc.wall, gzip.wall + crc.wall) + ", CPU " +
                    Report::ratio(g_unpack.cpu + g_crc.cpu, gzip.cpu + crc.cpu) + "; / zlib in memory: wall " +
                    Report::ratio(g_unpack.wall + g_crc.wall, zlib.wall) + ", CPU " +
                    Report::ratio(g_unpack.cpu + g_crc.cpu, zlib.cpu));

  // (d) every file present: grabkit tests each CRC; the plain way is one CRC pass.
  const Side present = [&](Sample* out, std::string* error) {
    int mismatches = 0;
    const Figures crc = crc_pass(list, bench.reference_root(), &mismatches);
    if (mismatches != 0) {
      *error = std::to_string(mismatches) + " present files differ from the list";
      return false;
    }
    *out = {Part{"crc pass (zlib)", crc}};
    return true;
  };
  int none = 0;
  if (!measure(bench.plan.runs, grabkit_side(bench, list, false, &none), present, &sides, &error) || none != 0) {
    return failed("(d) " + (error.empty() ? std::string("grabkit downloaded again") : error));
  }
  bench.report.table("(d) the same " + std::to_string(list.count()) + " files, every one present already",
                     bench.plan.runs, unpacked_bytes, sides);
  bench.report.line("grabkit / crc pass: wall " + Report::ratio(sides[0][0].figures.wall, sides[1][0].figures.wall) +
                    ", CPU " + Report::ratio(sides[0][0].figures.cpu, sides[1][0].figures.cpu) +
                    " (MB/s and CPU s/GB of the unpacked bytes)");
  return true;
}

// A first download and curl run, untimed; it also finds grabkit's reactor thread.
bool warm_up(Bench& bench) {
  DownloadList list;
  std::string error;
  if (!load_list(bench.data + "/w.list", &list, &error) || !fresh_folder(bench.grabkit_root(), &error)) {
    return failed(error);
  }
  GrabkitRun run(list, bench.grabkit_root());
  pthread_t reactor{};
  run.set_progress_hook([&](const GrabkitRun::Progress& p) { reactor = p.thread; });
  const int socket = connect_server(bench.server, 10, &error);
  if (socket < 0 || !run.start(bench.server, socket) || !run.wait(bench.timeout_ms) || run.failed() ||
      ::pthread_getcpuclockid(reactor, &bench.reactor_cpu) != 0) {
    return failed("the warm-up download failed " + error);
  }
  Figures ignored;
  const file_info& f = list.at(0);
  if (!run_curl(bench, "url = \"" + bench.base_url + f.server_path + "/" + f.server_name + "\"\n", "/dev/null",
                &ignored, &error)) {
    return failed("warm-up: " + error);
  }
  return true;
}

std::string machine() {
  const std::string load = read_all("/proc/loadavg");
  return std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, load average " + load.substr(0, load.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  bench.plan = BenchPlan::small();
  std::string folder = GRABKIT_BENCH_FOLDER;
  int runs = 0;
  std::string only = "abc";
  bool quiet_library = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full") {
      bench.plan = BenchPlan::full();
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 3) {
        std::fprintf(stderr, "grabkit_bench: --runs takes a number of at least 3\n\n%s", kUsage);
        return 2;
      }
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
      if (only != "a" && only != "b" && only != "c") {
        std::fprintf(stderr, "grabkit_bench: --only takes a, b or c\n\n%s", kUsage);
        return 2;
      }
    } else if (arg == "--quiet-library") {
      quiet_library = true;
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "grabkit_bench: unknown argument %s\n\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (runs > 0) bench.plan.runs = runs;
  bench.data = folder + "/" + bench.plan.name + "/data";
  bench.work = folder + "/" + bench.plan.name + "/work";
  bench.timeout_ms = bench.plan.name == "full" ? 900000 : 120000;
  std::printf("grabkit_bench, %s run; %s\n", bench.plan.name.c_str(), machine().c_str());

  std::string error;
  BenchData data(bench.data, bench.plan, own_folder() + "/lx_pack");
  if (!data.prepare(&error) || !fresh_folder(bench.work + "/nginx", &error)) {
    std::fprintf(stderr, "grabkit_bench: %s\n", error.c_str());
    return 1;
  }
  GrabkitLibrary library(quiet_library ? GrabkitLibrary::Log::kErrorsToStderr : GrabkitLibrary::Log::kAllToFile,
                         bench.work + "/grabkit.log");
  if (library.startup_result() != 0) {
    std::fprintf(stderr, "grabkit_bench: grabkit did not start (%d)\n", library.startup_result());
    return 1;
  }
  httptest::NginxServer::Options options;
  options.root = data.www();
  options.keepalive_requests = 1000000;
  options.access_log = false;
  options.sendfile = true;
  httptest::NginxServer nginx(bench.work + "/nginx", options);
  if (!nginx.running()) {
    std::fprintf(stderr, "grabkit_bench: nginx did not start:\n%s\n", nginx.error_log().c_str());
    return 1;
  }
  bench.server = ServerAddress{"127.0.0.1", nginx.port()};
  bench.base_url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  std::printf("nginx on 127.0.0.1:%d, library log %s\n", nginx.port(),
              quiet_library ? "off but for failures" : ("in " + bench.work + "/grabkit.log").c_str());

  const auto wanted = [&](char workload) { return only.find(workload) != std::string::npos; };
  const bool ok = warm_up(bench) && (!wanted('a') || big_pack(bench)) && (!wanted('b') || many_packs(bench)) &&
                  (!wanted('c') || mixed_files(bench));
  std::error_code ignored;
  fs::remove_all(bench.grabkit_root(), ignored);
  fs::remove_all(bench.reference_root(), ignored);
  if (!ok) return 1;
  bench.report.goals(bench.plan.name == "full");
  return 0;
}
