// grabkit_bench: grabkit against curl on the same work, served by nginx on
// loopback: (a) one incompressible pack in ranges of 1024000 bytes on one
// connection, (b) many small packs, (c) compressible files of mixed sizes.
//
// Two tables. The whole job, whole processes timed alike: grabkit_get (download,
// unpack, CRC test) against curl followed by gzip -d (which tests the CRC
// itself), the same list on one connection each. The download alone, which no
// whole process isolates (grabkit always unpacks and tests each file): grabkit's
// wire span in this process against curl's whole process, so only approximate;
// with it, (c)'s unpack and CRC test against zlib's own in memory, and (d), the
// files of (c) all present already. Then (a) in this process through each kind
// of proxy (tinyproxy, dante-server, microsocks on loopback) against (a)
// straight to nginx, as a ratio. Each side of a table is warmed up with one run
// of its own, then the side that runs first alternates; the tables show min,
// median and max, and the goals at the end judge medians. The whole job also
// shows each process's peak memory, and (a) once more from a second nginx that
// ignores Range (max_ranges 0: the pack in one answer; curl takes it in one GET).
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchFolder.h"
#include "BenchPlan.h"
#include "CommandRun.h"
#include "DownloadList.h"
#include "FileText.h"
#include "Figures.h"
#include "GrabkitLibrary.h"
#include "GrabkitMeasure.h"
#include "GrabkitRun.h"
#include "NginxServer.h"
#include "ProxyDaemon.h"
#include "RaceConnect.h"
#include "ReferenceWork.h"
#include "Report.h"
#include "http_download_impl.h"

namespace fs = std::filesystem;

namespace {

// Usage text; GRABKIT_BENCH_FOLDER is joined into the literal, so it must expand to a string
// literal.
const char kUsage[] =
    "usage: grabkit_bench [--full] [--runs N] [--only a|b|c] [--quiet-library] [--folder DIR]\n"
    "\n"
    "Measures grabkit against curl (and gzip -d, zlib) on three workloads served by\n"
    "an nginx of its own on 127.0.0.1 (and (a) by one that ignores Range), with the\n"
    "peak memory of each process, and (a) through tinyproxy, dante-server and\n"
    "microsocks against (a) straight to nginx. Without --full, a small run of a few MiB.\n"
    "  --full            the full sizes: a 512 MiB pack, 2000 small packs, 200 mixed files\n"
    "  --runs N          each side N times after its warm-up (at least 3; default 3,\n"
    "                    7 with --full)\n"
    "  --only W          only workload W ((c) brings (d) with it), e.g. to profile it\n"
    "  --quiet-library   the library in this process logs only its failures, to see\n"
    "                    what its log costs (by default everything, into work/grabkit.log)\n"
    "  --folder DIR      where the data (made once, then reused) and the downloads go\n"
    "                    (default: on tmpfs in /dev/shm when it has room, else\n"
    "                    " GRABKIT_BENCH_FOLDER ")\n";

// The range size curl uses for (a), and the unit requests_for counts requests in.
constexpr int kChunkBytes = 1024000;
// This label is both added as a part and looked up with find_part, so the two uses must stay the
// same string.
const char kZlibInMemory[] = "zlib unpack + crc in memory";

using Side = std::function<bool(Sample*, std::string*)>;

// State shared by every workload and side: paths, the nginx address, the reactor's CPU clock, the
// timeout, and the report that collects tables and goals.
struct Bench {
  BenchPlan plan;
  BenchFolder folder;
  std::string data;         // the data's folder
  std::string work;         // download folders, nginx, the library's log
  std::string grabkit_get;  // the tool, beside this program
  ServerAddress server;
  std::string base_url;
  // Stays CLOCK_MONOTONIC until warm_up replaces it with the CPU clock of grabkit's reactor
  // thread.
  clockid_t reactor_cpu = CLOCK_MONOTONIC;
  int timeout_ms = 0;
  Report report;

  // The roots end in '/' because curl_files_config, crc_pass and bytes_under append file names
  // directly to them.
  std::string grabkit_root() const { return work + "/grabkit/"; }
  std::string reference_root() const { return work + "/reference/"; }
  std::string peak_file() const { return work + "/peak"; }
};

// Where the whole job fetches from: the benchmark's nginx, or one that ignores
// Range and answers every request with the whole file.
struct Origin {
  ServerAddress server;
  std::string base_url;
  // When false, curl_download fetches whole files even for (a), and the goal label says Range was
  // ignored.
  bool ranges;
};

// The benchmark's main nginx, which honours Range.
Origin ranged_origin(const Bench& bench) { return Origin{bench.server, bench.base_url, true}; }

struct Workload {
  char id;
  std::string list_path;
  DownloadList list;
  std::string title;
  // list_path is passed to grabkit_get as is; list is parsed from the same file for the in-process
  // runs and for curl.
  bool ranged() const { return id == 'a'; }  // one pack, fetched by curl in the ranges grabkit asks for
};

// Returns false so callers can write return failed(...).
bool failed(const std::string& what) {
  std::fprintf(stderr, "grabkit_bench: %s\n", what.c_str());
  return false;
}

bool fresh_folder(const std::string& path, std::string* error) {
  std::error_code failed;
  fs::remove_all(path, failed);
  fs::create_directories(path, failed);
  // Each filesystem call with an error_code clears it on success, so only a failure to create the
  // folder is reported; a failed removal is overwritten.
  if (failed) *error = "cannot make " + path + ": " + failed.message();
  return !failed;
}

// Each side's downloads alone on the folder's file system.
bool fresh_side_folder(const std::string& mine, const std::string& other, std::string* error) {
  std::error_code ignored;
  // Errors removing the other side's folder are ignored; only making this side's folder can fail
  // the run.
  fs::remove_all(other, ignored);
  return fresh_folder(mine, error);
}

std::string own_folder() {
  std::error_code failed;
  // The folder of this program's own binary, which is where grabkit_get and lx_pack are looked
  // for.
  return fs::read_symlink("/proc/self/exe", failed).parent_path().string();
}

std::string mib(int64_t bytes) {
  char text[32];
  // Example: 536870912 bytes gives "512.0 MiB".
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

std::string load_average() {
  // The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages.
  std::istringstream in(read_all("/proc/loadavg"));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int requests_for(const DownloadList& list) {
  int requests = 0;
  // Ceiling division per file: 536870912 bytes gives 525 requests of kChunkBytes, and a 40 KiB
  // pack gives 1.
  for (int i = 0; i < list.count(); ++i) requests += (list.at(i).size + kChunkBytes - 1) / kChunkBytes;
  return requests;
}

int64_t bytes_under(const std::string& root, const DownloadList& list) {
  int64_t bytes = 0;
  for (int i = 0; i < list.count(); ++i) {
    std::error_code failed;
    // The sizes come from each file's local path and name, so this sums what grabkit unpacked, not
    // the packs.
    bytes += static_cast<int64_t>(fs::file_size(root + list.at(i).local_path + list.at(i).name, failed));
  }
  return bytes;
}

// Each side once untimed, then `runs` rounds of both, the side that goes first
// alternating; on disk, the disk catches up before every run.
bool measure(const Bench& bench, const Side& grabkit, const Side& reference, std::vector<Summary>* sides,
             std::string* error) {
  Sample ignored;
  // The untimed warm-up runs fail the measurement just as a timed run would, but their samples are
  // discarded.
  if (!grabkit(&ignored, error) || !reference(&ignored, error)) return false;
  // After the loop, g becomes sides[0] and r becomes sides[1]; every caller relies on index 0
  // being the first Side argument.
  std::vector<Sample> g, r;
  for (int round = 0; round < bench.plan.runs; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs the first side first, round 1 the second side first, and so on, so neither
      // side always runs on a machine the other one just warmed.
      const bool grabkit_turn = (turn == 0) == (round % 2 == 0);
      // On a real disk, sync flushes the previous run's writes so they do not slow the next one;
      // tmpfs has nothing to flush.
      if (!bench.folder.tmpfs) ::sync();
      Sample s;
      if (!(grabkit_turn ? grabkit : reference)(&s, error)) return false;
      (grabkit_turn ? g : r).push_back(s);
    }
  }
  *sides = {summarize(g), summarize(r)};
  return true;
}

Figures figures_of(const CommandResult& run) {
  // Example: max_rss_kib 65536 gives a peak of 64 MiB; CPU time is user plus system time of the
  // process.
  return Figures{run.wall_seconds, run.user_seconds + run.system_seconds, static_cast<double>(run.max_rss_kib) / 1024};
}

// curl fetches the workload's packs into `folder` on one connection: in
// grabkit's ranges where it asks for them and the server honours them.
bool curl_download(Bench& bench, const Workload& w, const Origin& origin, const std::string& folder, Figures* out,
                   std::string* error) {
  std::string config, output;
  // Only (a) against a server that honours Range gets the ranged config; it sends every range to
  // standard output, which output collects into the pack's file.
  if (w.ranged() && origin.ranges) {
    const file_info& f = w.list.at(0);
    config = curl_ranges_config(origin.base_url + f.server_path + "/" + f.server_name, f.size, kChunkBytes);
    output = folder + f.server_name;
  } else {
    config = curl_files_config(origin.base_url, w.list, folder);
  }
  // The config file is overwritten on each call, so only one curl config exists at a time.
  const std::string path = bench.work + "/curl.config";
  std::ofstream(path, std::ios::trunc) << config;
  const CommandResult curl =
      run_command_with_peak({"curl", "--silent", "--show-error", "--config", path}, bench.peak_file(), output);
  if (!curl.ok()) {
    *error = "curl failed (exit status " + std::to_string(curl.exit_status) + ")";
    return false;
  }
  // Every pack must have exactly its listed size on disk, so a failed or short range is caught
  // even when curl exits successfully.
  for (int i = 0; i < w.list.count(); ++i) {
    std::error_code failed;
    if (fs::file_size(folder + w.list.at(i).server_name, failed) != static_cast<uintmax_t>(w.list.at(i).size)) {
      *error = std::string("curl wrote ") + w.list.at(i).server_name + " of another size";
      return false;
    }
  }
  *out = figures_of(curl);
  return true;
}

// The whole job as a person would run it: grabkit_get, against curl and then
// gzip -d on what it fetched; both timed from fork to exit (through GNU time,
// which takes each process's peak memory), CPU of the process.
bool whole_job(Bench& bench, Workload& w, const Origin& origin, const std::string& title) {
  // grabkit_get's stdout and stderr go to these files; stderr is read back into the error message
  // on failure.
  const std::string out = bench.work + "/grabkit_get.out", err = bench.work + "/grabkit_get.err";
  // The origin is given to grabkit_get as HOST:PORT, so a run against the Range-ignoring nginx
  // uses its port.
  const std::string address = origin.server.host + ":" + std::to_string(origin.server.port);
  const Side grabkit = [&](Sample* sample, std::string* error) {
    if (!fresh_side_folder(bench.grabkit_root(), bench.reference_root(), error)) return false;
    const CommandResult run =
        run_command_with_peak({bench.grabkit_get, "-q", address, w.list_path, bench.grabkit_root()},
                              bench.peak_file(), out, err);
    if (!run.ok()) {
      *error = "grabkit_get failed (exit status " + std::to_string(run.exit_status) + "): " + read_all(err);
      return false;
    }
    *sample = {Part{"grabkit_get", figures_of(run)}};
    return true;
  };
  const Side reference = [&](Sample* sample, std::string* error) {
    const std::string root = bench.reference_root();
    if (!fresh_side_folder(root, bench.grabkit_root(), error)) return false;
    Figures curl;
    if (!curl_download(bench, w, origin, root, &curl, error)) return false;
    // -S .rar makes gzip -d accept the packs' .rar names and strip that suffix for the output, -f
    // allows overwriting, and gzip tests each CRC itself.
    std::vector<std::string> argv = {"gzip", "-d", "-f", "-S", ".rar"};
    for (int i = 0; i < w.list.count(); ++i) argv.push_back(root + w.list.at(i).server_name);
    const CommandResult unpacked = run_command_with_peak(argv, bench.peak_file());
    if (!unpacked.ok()) {
      *error = "gzip -d failed (exit status " + std::to_string(unpacked.exit_status) + ")";
      return false;
    }
    // The reference sample is the sum first and its two indented parts after it; Report::peaks
    // uses that indentation to skip the sum.
    const Figures gzip = figures_of(unpacked);
    *sample = {Part{"curl + gzip -d", curl + gzip}, Part{"  curl", curl}, Part{"  gzip -d", gzip}};
    return true;
  };
  // The load average is read before and after the measurement so a busy machine shows up next to
  // the figures.
  const std::string load = load_average();
  std::vector<Summary> sides;
  std::string error;
  if (!measure(bench, grabkit, reference, &sides, &error)) return failed(std::string("(") + w.id + ") " + error);
  bench.report.table(title, bench.plan.runs, w.list.total_size(), sides);
  bench.report.line("load average " + load + " before, " + load_average() + " after");
  bench.report.peaks(sides);
  // sides[0][0] is grabkit_get's part and sides[1][0] the curl + gzip -d sum, as measure and the
  // reference side order them.
  const Figures& g = sides[0][0].spread.median;
  const Figures& r = sides[1][0].spread.median;
  bench.report.line("grabkit_get / (curl + gzip -d): wall " + Report::ratio(g.wall, r.wall) + ", CPU " +
                    Report::ratio(g.cpu, r.cpu));
  const std::string workload = std::string("(") + w.id + (origin.ranges ? ")" : ", Range ignored)");
  // The goal is that grabkit_get takes at most half the wall time of curl followed by gzip -d.
  bench.report.goal(workload + " the whole job: grabkit_get's time / curl + gzip -d's", g.wall / r.wall, 0.5);
  // A peak of 0 or less means run_command_with_peak could not take one; the memory goal is then
  // left out.
  if (g.peak_mib <= 0) {
    bench.report.line("peak memory not measured: GNU time (/usr/bin/time) is missing");
  } else if (w.id == 'a') {
    // The memory goal is set only for (a), whose single large pack would show memory that grows
    // with the file.
    bench.report.goal(workload + " grabkit_get's peak memory", g.peak_mib, 64, " MiB");
  }
  return true;
}

// The returned Side holds bench and w by reference and responses as a pointer, so it must not
// outlive them; proxy is copied. With fresh false, the previous run's files stay in place, which
// (d) relies on.
Side in_process_side(Bench& bench, Workload& w, bool fresh, int* responses,
                     const ProxySetting& proxy = direct_connection()) {
  return [&bench, &w, fresh, responses, proxy](Sample* out, std::string* error) {
    if (fresh && !fresh_side_folder(bench.grabkit_root(), bench.reference_root(), error)) return false;
    // A new GrabkitMeasure for each run, timed on the reactor CPU clock found by warm_up.
    GrabkitMeasure measure(bench.server, proxy, bench.reactor_cpu, bench.timeout_ms);
    return measure.run(w.list, bench.grabkit_root(), out, responses, error);
  };
}

// The download alone: grabkit's wire span (request out until the answer is on
// disk; the reactor thread's CPU) against curl's whole process. For (c), also
// grabkit's unpack and CRC test against zlib's own speed in memory.
bool download_alone(Bench& bench, Workload& w) {
  int responses = 0;
  // Only (c) adds zlib's unpack in memory to the reference side.
  const bool with_zlib = w.id == 'c';
  const Side reference = [&](Sample* out, std::string* error) {
    if (!fresh_side_folder(bench.reference_root(), bench.grabkit_root(), error)) return false;
    Figures curl;
    if (!curl_download(bench, w, ranged_origin(bench), bench.reference_root(), &curl, error)) return false;
    *out = {Part{"curl", curl}};
    if (with_zlib) {
      int mismatches = 0;
      // zlib reads the packs from the data's www folder, which nginx serves, not curl's downloads,
      // so the figure has no download in it.
      const Figures zlib = zlib_unpack_in_memory(w.list, bench.data + "/www", &mismatches);
      if (mismatches != 0) {
        *error = std::to_string(mismatches) + " packs did not unpack to their CRC with zlib";
        return false;
      }
      out->push_back(Part{kZlibInMemory, zlib});
    }
    return true;
  };
  const std::string load = load_average();
  std::vector<Summary> sides;
  std::string error;
  // The grabkit side starts from an empty folder each time, so every run downloads everything.
  if (!measure(bench, in_process_side(bench, w, true, &responses), reference, &sides, &error)) {
    return failed(std::string("(") + w.id + ") " + error);
  }
  bench.report.table(w.title, bench.plan.runs, w.list.total_size(), sides);
  bench.report.line("load average " + load + " before, " + load_average() + " after");
  // The wire part is found by its indented label, which the in-process side gives it.
  const Figures& wire = find_part(sides[0], "  wire")->median;
  const Figures& curl = sides[1][0].spread.median;
  bench.report.line("wire / curl: wall " + Report::ratio(wire.wall, curl.wall) + ", CPU " +
                    Report::ratio(wire.cpu, curl.cpu));
  const std::string workload = std::string("(") + w.id + ") the download alone: ";
  // The wire goals are set only for (b), the many small packs.
  if (w.id == 'b') {
    bench.report.goal(workload + "grabkit's wire time / curl's time", wire.wall / curl.wall, 0.8);
    bench.report.goal(workload + "grabkit's wire CPU / curl's (per GB)", wire.cpu / curl.cpu, 1.5);
  }
  const Spread* unpack_spread = find_part(sides[0], "  unpack");
  const Spread* crc_spread = find_part(sides[0], "  crc test");
  // The unpack and CRC parts are looked up by label; the zlib comparison is made only for (c) and
  // only when both parts exist.
  if (with_zlib && unpack_spread != nullptr && crc_spread != nullptr) {
    const Figures& unpack = unpack_spread->median;
    const Figures& crc = crc_spread->median;
    const Figures& zlib = find_part(sides[1], kZlibInMemory)->median;
    bench.report.line("unpack + crc test / zlib in memory: wall " + Report::ratio(unpack.wall + crc.wall, zlib.wall) +
                      ", CPU " + Report::ratio(unpack.cpu + crc.cpu, zlib.cpu));
    // The goal is that grabkit's unpack plus CRC test takes at most 0.6 of zlib's own wall time
    // for the same work in memory.
    bench.report.goal("(c) unpack + crc test / zlib unpacking and testing in memory", (unpack.wall + crc.wall) / zlib.wall,
                      0.6);
  }
  return true;
}

// (d) every file of (c) present: grabkit tests each CRC; the plain way is one CRC pass.
bool all_present(Bench& bench, Workload& w) {
  int responses = 0;
  Sample ignored;
  std::string error;
  // One fresh run first puts every file of (c) in place; it is untimed.
  if (!in_process_side(bench, w, true, &responses)(&ignored, &error)) return failed("(d) " + error);
  const Side present = [&](Sample* out, std::string* error) {
    int mismatches = 0;
    // The pass reads the unpacked files in grabkit's folder by their local paths, the same files
    // grabkit tests.
    const Figures crc = crc_pass(w.list, bench.grabkit_root(), &mismatches);
    if (mismatches != 0) {
      *error = std::to_string(mismatches) + " present files differ from the list";
      return false;
    }
    *out = {Part{"crc pass (zlib)", crc}};
    return true;
  };
  std::vector<Summary> sides;
  // The timed grabkit runs keep the folder (fresh false). responses, as the last run left it, must
  // be 0: any response means grabkit downloaded again instead of finding the files.
  if (!measure(bench, in_process_side(bench, w, false, &responses), present, &sides, &error) || responses != 0) {
    return failed("(d) " + (error.empty() ? std::string("grabkit downloaded again") : error));
  }
  // The table's rates use the unpacked bytes, which are the bytes both sides read.
  const int64_t unpacked = bytes_under(bench.grabkit_root(), w.list);
  bench.report.table("(d) the same " + std::to_string(w.list.count()) + " files, every one present already (" +
                         mib(unpacked) + ")",
                     bench.plan.runs, unpacked, sides);
  bench.report.line("grabkit / crc pass: wall " +
                    Report::ratio(sides[0][0].spread.median.wall, sides[1][0].spread.median.wall) + ", CPU " +
                    Report::ratio(sides[0][0].spread.median.cpu, sides[1][0].spread.median.cpu) +
                    " (MB/s and CPU s/GB of the unpacked bytes)");
  return true;
}

// (a) through each kind of proxy against (a) straight to nginx, both in this
// process: what the tunnel costs.
bool through_proxies(Bench& bench, Workload& w) {
  using proxytest::ProxyDaemon;
  // One row for each proxy setup: its name in messages, a short row label, which daemon to start,
  // the grabkit proxy type and a user name (empty for none).
  const struct {
    const char* name;
    const char* label;  // fits the table's column
    ProxyDaemon::Kind kind;
    int type;
    const char* user;
  } proxies[] = {
      {"tinyproxy (HTTP CONNECT)", "through tinyproxy", ProxyDaemon::Kind::Tinyproxy, GRABKIT_PROXY_HTTP, ""},
      {"dante-server (SOCKS4)", "through dante SOCKS4", ProxyDaemon::Kind::Dante, GRABKIT_PROXY_SOCKS4, ""},
      {"dante-server (SOCKS5)", "through dante SOCKS5", ProxyDaemon::Kind::Dante, GRABKIT_PROXY_SOCKS5, ""},
      {"microsocks (SOCKS5, password)", "through microsocks", ProxyDaemon::Kind::Microsocks, GRABKIT_PROXY_SOCKS5,
       "bench"}};
  int responses = 0;
  for (const auto& p : proxies) {
    const std::string dir = bench.work + "/proxy";
    std::string error;
    if (!fresh_folder(dir, &error)) return failed(error);
    // A password is used only when the row has a user name.
    const std::string password = *p.user != '\0' ? "bench-password" : "";
    ProxyDaemon daemon(p.kind, dir, p.user, password);
    if (!daemon.running()) return failed(std::string(p.name) + " did not start:\n" + daemon.log());
    // The proxy setting points at the daemon just started on loopback; grabkit still connects to
    // bench.server through it.
    const ProxySetting proxy{p.type, ServerAddress{"127.0.0.1", daemon.port()}, p.user, password};
    const Side direct = in_process_side(bench, w, true, &responses);
    const Side tunnelled = [&](Sample* out, std::string* error) {
      // The tunnelled run's first part is relabelled so the table tells it from the direct run,
      // whose labels are the same.
      if (!in_process_side(bench, w, true, &responses, proxy)(out, error)) return false;
      out->front().label = p.label;
      return true;
    };
    std::vector<Summary> sides;
    const std::string load = load_average();
    // The tunnelled side is passed first, so sides[0] is through the proxy and sides[1] is
    // straight to nginx.
    if (!measure(bench, tunnelled, direct, &sides, &error)) {
      return failed(std::string("(a) through ") + p.name + ": " + error + "\n" + daemon.log());
    }
    bench.report.table(w.title + ", through " + p.name, bench.plan.runs, w.list.total_size(), sides);
    bench.report.line("load average " + load + " before, " + load_average() + " after");
    const Figures& through = sides[0][0].spread.median;
    const Figures& straight = sides[1][0].spread.median;
    // The wire spans are compared too, which isolates the tunnel's cost on the transfer from the
    // rest of the job.
    const Figures& through_wire = find_part(sides[0], "  wire")->median;
    const Figures& straight_wire = find_part(sides[1], "  wire")->median;
    bench.report.line("through the proxy / straight: whole wall " + Report::ratio(through.wall, straight.wall) +
                      ", CPU " + Report::ratio(through.cpu, straight.cpu) + "; wire wall " +
                      Report::ratio(through_wire.wall, straight_wire.wall));
    // The goal is that going through the proxy takes at most twice the wall time of going
    // straight.
    bench.report.goal(std::string("(a) ") + p.label + ": grabkit's time / straight to nginx",
                      through.wall / straight.wall, 2.0);
  }
  return true;
}

// (a) from a second nginx that ignores Range: grabkit's first request brings the
// whole pack in one answer.
bool from_server_ignoring_range(Bench& bench, Workload& w, httptest::NginxServer::Options options) {
  std::string error;
  const std::string dir = bench.work + "/nginx-whole";
  if (!fresh_folder(dir, &error)) return failed(error);
  // options is a copy of main's, so only this second nginx ignores Range.
  options.ignore_range = true;
  httptest::NginxServer nginx(dir, options);
  if (!nginx.running()) return failed("nginx with max_ranges 0 did not start:\n" + nginx.error_log());
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  // ranges false makes curl fetch the pack with one plain GET, as grabkit gets it in one answer.
  const Origin origin{ServerAddress{"127.0.0.1", nginx.port()}, url, false};
  return whole_job(bench, w, origin,
                   "(a) the same pack from nginx ignoring Range (max_ranges 0): one answer of " +
                       mib(w.list.total_size()));
}

// A first download and curl run, untimed; it also finds grabkit's reactor thread.
bool warm_up(Bench& bench) {
  DownloadList list;
  std::string error;
  const std::string path = bench.data + "/w.list";
  // The warm-up list must parse and hold at least one file.
  if (!list.parse(read_all(path), &error) || list.count() == 0 || !fresh_folder(bench.grabkit_root(), &error)) {
    return failed(path + ": " + error);
  }
  GrabkitRun run(list, bench.grabkit_root());
  pthread_t reactor{};
  // The progress hook runs with the reactor thread's id, which is kept for its CPU clock.
  run.set_progress_hook([&](const GrabkitRun::Progress& p) { reactor = p.thread; });
  ServerAddress winner;
  // race_connect with a single candidate simply opens the connection and reports the address it
  // used.
  const int socket = race_connect({bench.server}, direct_connection(), &winner, &error);
  if (socket < 0 || !run.start(winner, socket) || !run.wait(bench.timeout_ms) || run.failed() ||
      ::pthread_getcpuclockid(reactor, &bench.reactor_cpu) != 0) {
    return failed("the warm-up download failed " + error);
  }
  const file_info& f = list.at(0);
  const std::string config = bench.work + "/curl.config";
  // curl warms up on the first file of the list, with its output thrown away.
  std::ofstream(config, std::ios::trunc) << "url = \"" + bench.base_url + f.server_path + "/" + f.server_name + "\"\n";
  if (!run_command({"curl", "--silent", "--show-error", "--config", config}, "/dev/null").ok()) {
    return failed("the warm-up curl failed");
  }
  return true;
}

bool load_workload(Bench& bench, char id, Workload* w) {
  w->id = id;
  w->list_path = bench.data + "/" + id + ".list";
  std::string error;
  if (!w->list.parse(read_all(w->list_path), &error) || w->list.count() == 0) {
    // An empty error means the list parsed but had no files.
    return failed(w->list_path + ": " + (error.empty() ? "no file" : error));
  }
  // The titles show the request count at kChunkBytes per request, the number of files and the
  // total pack size.
  const std::string requests = std::to_string(requests_for(w->list)) + " requests";
  const std::string count = std::to_string(w->list.count());
  const std::string size = mib(w->list.total_size());
  if (id == 'a') {
    w->title = "(a) one incompressible pack of " + size + " in " + requests + " of 1024000 bytes";
  } else if (id == 'b') {
    w->title = "(b) " + count + " incompressible packs of 16-64 KiB, " + size + " in " + requests;
  } else {
    w->title = "(c) " + count + " compressible files of mixed sizes, " + size + " of packs in " + requests;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  bench.plan = BenchPlan::small();
  std::string folder;
  int runs = 0;
  std::string only = "abc";
  bool quiet_library = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full") {
      bench.plan = BenchPlan::full();
    } else if (arg == "--runs" && i + 1 < argc) {
      // A non-number makes atoi return 0, which the check below rejects together with anything
      // under 3.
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
  // --runs overrides the plan's run count only when given, whether it comes before or after
  // --full.
  if (runs > 0) bench.plan.runs = runs;
  if (folder.empty()) {
    bench.folder = choose_bench_folder(bench.plan.name, bench.plan.data_bytes(), bench.plan.download_bytes(),
                                       GRABKIT_BENCH_FOLDER);
  } else {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    bench.folder = given_bench_folder(folder);
  }
  bench.data = bench.folder.path + "/" + bench.plan.name + "/data";
  bench.work = bench.folder.path + "/" + bench.plan.name + "/work";
  bench.grabkit_get = own_folder() + "/grabkit_get";
  // Full runs get 15 minutes per download, small runs 2 minutes.
  bench.timeout_ms = bench.plan.name == "full" ? 900000 : 120000;
  std::printf("grabkit_bench, %s run; %ld CPUs, load average %s\n", bench.plan.name.c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
  std::printf("data and downloads %s\n", bench.folder.where.c_str());

  std::string error;
  // The data is made by lx_pack beside this program, and prepare reuses what an earlier run made;
  // the nginx folder is emptied each time.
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
  const GrabkitLibrary::EndReactor end_reactor(library);
  httptest::NginxServer::Options options;
  options.root = data.www();
  // Keep-alive up to a million requests, so each side's whole list stays on one connection.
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
  std::printf("nginx on 127.0.0.1:%d; grabkit in this process logs %s\n", nginx.port(),
              quiet_library ? "only its failures" : ("into " + bench.work + "/grabkit.log").c_str());

  std::deque<Workload> workloads;  // a list's records point into its own strings: never moved
  for (char id : only) {
    workloads.emplace_back();
    if (!load_workload(bench, id, &workloads.back())) return 1;
  }
  bool ok = warm_up(bench);
  if (ok) bench.report.heading("the whole job, whole processes: grabkit_get against curl, then gzip -d");
  // Once ok is false, && skips the remaining workloads.
  for (Workload& w : workloads) ok = ok && whole_job(bench, w, ranged_origin(bench), w.title);
  // (a) is first whenever it was loaded, since --only leaves either all three or just one; the
  // Range-ignoring nginx run needs it.
  if (ok && workloads.front().id == 'a') ok = from_server_ignoring_range(bench, workloads.front(), options);
  if (ok) {
    bench.report.heading(
        "the download alone, approximate: grabkit's wire span in this process (reactor thread's CPU) against "
        "curl's whole process");
  }
  // (d) follows each (c) here, after (c)'s download alone.
  for (Workload& w : workloads) ok = ok && download_alone(bench, w) && (w.id != 'c' || all_present(bench, w));
  if (ok && workloads.front().id == 'a') {
    bench.report.heading("(a) through each proxy in this process, against (a) straight to nginx");
    ok = through_proxies(bench, workloads.front());
  }
  // Both download folders are removed even when a step failed, before the exit status is chosen.
  std::error_code ignored;
  fs::remove_all(bench.grabkit_root(), ignored);
  fs::remove_all(bench.reference_root(), ignored);
  if (!ok) return 1;
  std::printf("\nload average after: %s\n", load_average().c_str());
  // Only a full run judges the goals; a small run prints the figures without a verdict.
  bench.report.goals(bench.plan.name == "full");
  return 0;
}
