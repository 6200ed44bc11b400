/*
 * Times one grabkit download and splits it into phases. A RenameWatch on the folder records
 * renames with their times and reactor CPU, and a progress hook copies every progress call. Once
 * the download ends, consecutive calls are walked in order. Each gap between them counts as wire
 * time, unless it finishes a file whose pack and unpacked renames fall inside it in order; then it
 * splits into wire, unpack and CRC spans.
 */
#include "GrabkitMeasure.h"

#include <pthread.h>
#include <sys/resource.h>

#include <mutex>
#include <vector>

#include "Clock.h"
#include "GrabkitErrorText.h"
#include "GrabkitRun.h"
#include "RenameWatch.h"

namespace {

struct Call {
  int index, file_received, total_received, total_size;
  int64_t time_ns, cpu_ns;
  bool on_caller;  // the one call of a download whose files are all present
  // A finishing call either reports zero bytes of a file, which names the next file, or ends the
  // whole download.
  bool finishes_file() const { return file_received == 0 || total_received == total_size; }
};

double seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }

double rusage_seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

struct Span {
  int64_t wall = 0, cpu = 0;
  void add(int64_t from_ns, int64_t to_ns, int64_t from_cpu, int64_t to_cpu) {
    wall += to_ns - from_ns;
    cpu += to_cpu - from_cpu;
  }
  Figures figures() const {
    Figures f;
    f.wall = seconds(wall);
    f.cpu = seconds(cpu);
    return f;
  }
};

}  // namespace

GrabkitMeasure::GrabkitMeasure(ServerAddress server, clockid_t reactor_cpu, int timeout_ms)
    : server_(std::move(server)), reactor_cpu_(reactor_cpu), timeout_ms_(timeout_ms) {}

bool GrabkitMeasure::run(DownloadList& list, const std::string& root, Sample* out, int* responses,
                         std::string* error) {
  RenameWatch watch(root, reactor_cpu_);
  if (!watch.watching()) {
    *error = "cannot watch " + root;
    return false;
  }
  std::vector<Call> calls;
  // Reserved ahead so that pushes from the hook during the download seldom reallocate.
  calls.reserve(static_cast<std::size_t>(list.count()) * 2 + 600);
  GrabkitRun run(list, root);
  const pthread_t caller = ::pthread_self();
  run.set_progress_hook([&](const GrabkitRun::Progress& p) {
    calls.push_back(Call{p.index, p.file_received, p.total_received, p.total_size, p.time_ns, p.thread_cpu_ns,
                         ::pthread_equal(p.thread, caller) != 0});
  });

  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const int64_t start_ns = monotonic_ns();
  // Whole-download wall time starts before the connect, while the phase spans start only after it.
  const int socket = connect_server(server_, 10, error);
  if (socket < 0) return false;
  const int64_t started_ns = monotonic_ns();
  const int64_t started_cpu = clock_ns(reactor_cpu_);
  if (!run.start(server_, socket)) {
    *error = "grabkit refused the download";
    return false;
  }
  if (!run.wait(timeout_ms_)) {
    *error = "no end within " + std::to_string(timeout_ms_ / 1000) + " s";
    return false;
  }
  ::getrusage(RUSAGE_SELF, &after);
  watch.stop();
  if (run.failed()) {
    *error = "grabkit: " + describe_grabkit_error(run.error_code(), run.error_text());
    return false;
  }

  Figures whole;
  // The whole-download time ends at the last progress call, not at the return of wait.
  whole.wall = seconds(calls.back().time_ns - start_ns);
  whole.cpu = rusage_seconds(after.ru_utime) - rusage_seconds(before.ru_utime) + rusage_seconds(after.ru_stime) -
              rusage_seconds(before.ru_stime);
  out->clear();
  out->push_back(Part{"grabkit (in process)", whole});
  // Nothing went over the wire.
  const bool all_present = calls.size() == 1 && calls[0].on_caller;
  *responses = all_present ? 0 : static_cast<int>(calls.size());
  if (all_present) return true;

  Span wire, unpack, crc;
  int64_t prev_ns = started_ns, prev_cpu = started_cpu;
  int downloading = 0;
  for (const Call& c : calls) {
    RenameWatch::Event packed, unpacked;
    // The file a call finishes is the one the previous call named, and the walk starts at file 0.
    const std::string name = list.at(downloading).name;
    // For example, with the previous call at 1.0 s, a.dll.rar renamed at 1.4 s, a.dll renamed at
    // 1.6 s and this call at 1.7 s, wire gets 0.4 s, unpack 0.2 s and crc test 0.1 s.
    if (c.finishes_file() && watch.find(name + ".rar", &packed) && watch.find(name, &unpacked) &&
        prev_ns <= packed.time_ns && packed.time_ns <= unpacked.time_ns && unpacked.time_ns <= c.time_ns) {
      wire.add(prev_ns, packed.time_ns, prev_cpu, packed.cpu_ns);
      unpack.add(packed.time_ns, unpacked.time_ns, packed.cpu_ns, unpacked.cpu_ns);
      crc.add(unpacked.time_ns, c.time_ns, unpacked.cpu_ns, c.cpu_ns);
    } else {
      // Partial responses count wholly as wire time, as do finishing ones whose renames were
      // missing or out of order.
      wire.add(prev_ns, c.time_ns, prev_cpu, c.cpu_ns);
    }
    prev_ns = c.time_ns;
    prev_cpu = c.cpu_ns;
    downloading = c.index;
  }
  out->push_back(Part{"  wire", wire.figures()});
  out->push_back(Part{"  unpack", unpack.figures()});
  out->push_back(Part{"  crc test", crc.figures()});
  return true;
}
