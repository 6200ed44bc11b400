/*
 * Reference measurements for the benchmark. It builds curl configuration text from a URL or from a
 * download list, runs a CRC-32 pass over files already on disk, and does a gzip unpack entirely
 * with zlib in memory. Both timed passes wrap their work in measured(), which takes wall time from
 * monotonic_ns and CPU time from getrusage for the calling thread only, so other threads of the
 * process do not count. Both read through read_file in blocks of kReadBytes, into buffers
 * allocated before timing starts. Both count the files that fail instead of stopping at the first
 * one.
 */
#include "ReferenceWork.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <vector>

#include "Clock.h"

namespace {

// The size of every read and of zlib's output buffer; any buffer handed to read_file must hold at
// least this many bytes.
constexpr std::size_t kReadBytes = 64 * 1024;

// Example: tv_sec 2 and tv_usec 500000 give 2.5 seconds.
double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// Runs `work` and measures this thread.
Figures measured(const std::function<void()>& work) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_THREAD, &before);
  // The usage snapshots bracket the wall clock readings, so the CPU span covers at least the timed
  // work.
  const int64_t start = monotonic_ns();
  work();
  Figures f;
  f.wall = static_cast<double>(monotonic_ns() - start) / 1e9;
  ::getrusage(RUSAGE_THREAD, &after);
  f.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  return f;
}

// Calls `chunk` for every block of the file; false when it cannot be read.
bool read_file(const std::string& path, unsigned char* buffer, const std::function<void(const unsigned char*, std::size_t)>& chunk) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = ::read(fd, buffer, kReadBytes)) > 0) chunk(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // The loop ends with n at 0 on end of file and below 0 on a read error, so only a complete read
  // returns true; chunks already handed on are not taken back.
  return n == 0;
}

// Wraps text in double quotes for a curl config line, with a backslash before each quote and
// backslash: a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string curl_ranges_config(const std::string& url, int64_t size, int range_bytes) {
  std::string config;
  // Example: size 2500000 with range_bytes 1024000 gives 0-1023999, 1024000-2047999 and
  // 2048000-2499999; the last range is cut at size - 1, and a size of 0 gives an empty config.
  for (int64_t first = 0; first < size; first += range_bytes) {
    const int64_t last = std::min<int64_t>(first + range_bytes, size) - 1;
    if (first > 0) config += "next\n";
    // After "next" each block is its own operation with its own options, so "fail" is repeated in
    // every block rather than set once.
    config += "url = " + quoted(url) + "\nfail\nrange = " + std::to_string(first) + "-" + std::to_string(last) + "\n";
  }
  return config;
}

std::string curl_files_config(const std::string& base_url, const DownloadList& list, const std::string& folder) {
  // One "fail" at the top is enough here because no "next" splits the list into separate
  // operations.
  std::string config = "fail\n";
  for (int i = 0; i < list.count(); ++i) {
    const file_info& f = list.at(i);
    // A pack with an empty server_path sits directly under base_url, without an extra '/'.
    const std::string path = f.server_path[0] != '\0' ? std::string(f.server_path) + "/" : std::string();
    config += "url = " + quoted(base_url + path + f.server_name) + "\noutput = " + quoted(folder + f.server_name) + "\n";
  }
  return config;
}

Figures crc_pass(const DownloadList& list, const std::string& folder, int* mismatches) {
  *mismatches = 0;
  // Allocated outside the timed lambda so the allocation does not count in the figures.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBytes]);
  return measured([&] {
    for (int i = 0; i < list.count(); ++i) {
      const file_info& f = list.at(i);
      // crc32 with a null buffer returns the initial CRC value, which is then updated block by
      // block.
      uLong crc = crc32(0L, Z_NULL, 0);
      const bool read = read_file(folder + f.local_path + f.name, buffer.get(), [&](const unsigned char* data, std::size_t n) {
        crc = crc32(crc, data, static_cast<uInt>(n));
      });
      if (!read || crc != f.crc32) ++*mismatches;
    }
  });
}

Figures zlib_unpack_in_memory(const DownloadList& list, const std::string& www, int* mismatches) {
  *mismatches = 0;
  std::unique_ptr<unsigned char[]> in(new unsigned char[kReadBytes]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kReadBytes]);
  return measured([&] {
    for (int i = 0; i < list.count(); ++i) {
      const file_info& f = list.at(i);
      z_stream z{};
      // 16 + MAX_WBITS makes zlib expect a gzip wrapper around the deflate data; a failed init
      // counts as a mismatch for that file.
      if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        ++*mismatches;
        continue;
      }
      uLong crc = crc32(0L, Z_NULL, 0);
      int rc = Z_OK;
      const std::string path = www + "/" + f.server_path + "/" + f.server_name;
      const bool read = read_file(path, in.get(), [&](const unsigned char* data, std::size_t n) {
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(n);
        // Output is drained in kReadBytes steps until this block's input is used up; once inflate
        // stops returning Z_OK, for example at the stream end, the rest of the input is not fed
        // in.
        while (z.avail_in > 0 && rc == Z_OK) {
          z.next_out = out.get();
          z.avail_out = kReadBytes;
          rc = inflate(&z, Z_NO_FLUSH);
          // kReadBytes - avail_out is the number of bytes inflate just produced, which is the only
          // part of out that goes into the CRC.
          crc = crc32(crc, out.get(), static_cast<uInt>(kReadBytes - z.avail_out));
        }
      });
      // The last block may leave output inside zlib.
      while (rc == Z_OK) {
        z.next_out = out.get();
        z.avail_out = kReadBytes;
        rc = inflate(&z, Z_FINISH);
        crc = crc32(crc, out.get(), static_cast<uInt>(kReadBytes - z.avail_out));
        if (rc == Z_BUF_ERROR) break;
      }
      inflateEnd(&z);
      // A file counts as good only if it was fully read, zlib reached the stream end and the CRC
      // of the unpacked bytes equals the list's.
      if (!read || rc != Z_STREAM_END || crc != f.crc32) ++*mismatches;
    }
  });
}
