// grabkit: the HTTP download engine. All socket work, timers and callbacks run on
// one reactor thread that startup() starts; callers use the two abstract
// interfaces below, made by the exported factory functions.
//
// Contract at the boundary:
//  - The virtual-table order of speed_test and file_download is the interface:
//    neither has a virtual destructor; file_download is freed by its release(),
//    speed_test objects are never freed (their release() does nothing).
//  - A server address crosses as a std::string by value (both sides share one
//    standard library and one heap); every other text is a zero-terminated 8-bit
//    pointer that stays owned by the side that passed it.
//  - The caller keeps the file_info array, its records and the download root valid
//    until the file_download object is released; the library never changes them.
//  - Download failures reach the caller only through file_download_error_fn, with
//    one of the GRABKIT_ERR_* codes and its GBK text; operations return 0 or -1.
#pragma once

#include <string>

#define GRABKIT_API __attribute__((visibility("default")))

class N4Config;

// One file of a download, built and owned by the caller.
struct file_info {
  char* name;         // local file name of the unpacked file, e.g. "Updater.xml"
  char* local_path;   // directory under the download root: empty or ending in '/' or '\'
  char* server_path;  // directory part of the file's address on the server
  char* server_name;  // the packed file on the server, e.g. "Updater.xml.rar"
  int size;           // bytes to download: the packed file's size
  unsigned int crc32; // CRC-32 of the unpacked file
};

// The race's winner (socket, address text, port, 0, null) or its time-out
// (-1, "", 0, -1, "speedtest process timeout").
typedef void (*speed_test_result_fn)(int socket_handle, std::string ip, int port, int error_code,
                                     const char* error_text, void* user);
// After every response written to disk; the call in which total_received equals
// total_size is the last one of the download.
typedef void (*file_download_progress_fn)(const char* name, const char* local_dir, int file_index,
                                          int file_count, int file_received, int file_size,
                                          int total_received, int total_size, void* user);
// Once per failure; the first argument is always null. The download does nothing
// more afterwards.
typedef void (*file_download_error_fn)(const char* unused, int error_code, const char* error_text,
                                       void* user);

enum grabkit_error_code {
  GRABKIT_ERR_CONN_RESET = -1000,  // the connection was closed, reset, failed or went idle
  GRABKIT_ERR_HTTP_ANSWER = -1002, // a response was not the one asked for
  GRABKIT_ERR_CRC = -1003,         // the unpacked file's CRC-32 differs or cannot be computed
  GRABKIT_ERR_FILE_OPEN = -1005,   // a local directory or file cannot be made, or a path is unsafe
  GRABKIT_ERR_DECOMPRESS = -1006,  // unpacking failed
  GRABKIT_ERR_DISK_FULL = -1007,   // fewer bytes written than received
};

enum grabkit_proxy_type {
  GRABKIT_PROXY_HTTP = 0,
  GRABKIT_PROXY_SOCKS4 = 1,
  GRABKIT_PROXY_SOCKS5 = 3,
  GRABKIT_PROXY_NONE = 4,
};

class speed_test {
 public:
  // 0 when the race was posted to the reactor thread; -1 for null servers, a count
  // below 1, a null result callback or a failed post.
  virtual int start_speed_test(N4Config** servers, int count, N4Config* proxy,
                               speed_test_result_fn result, void* user) = 0;
  // 0; nothing is reported after it.
  virtual int stop_speed_test() = 0;
  // The number of earlier add_ref calls.
  virtual int add_ref() = 0;
  // 0 and nothing else: race objects live until the process ends.
  virtual int release() = 0;

 protected:
  ~speed_test() = default;
};

class file_download {
 public:
  // Frees the object, its connection and the socket it holds.
  virtual void release() = 0;
  // Takes over *socket_handle (a connected socket) and downloads the
  // dwNeedUpdate records of `files` into pStrPath (ending in a separator).
  // 0 when started, or when every file was already present (then the single,
  // final progress call has run on this thread before the return); -1 for bad
  // arguments, with the socket left untouched.
  virtual int start_file_download_process(std::string ip, int port, int* socket_handle,
                                          file_info** files, int dwNeedUpdate, const char* pStrPath,
                                          file_download_progress_fn progress,
                                          file_download_error_fn error, void* user) = 0;
  // 0, or -1 when the download is not running.
  virtual int pause_file_download_process() = 0;
  // 0, or -1 when no download was started.
  virtual int resume_file_download_process() = 0;
  // 0, or -1 when no download was started; the socket stays open until release().
  virtual int stop_file_download_process() = 0;

 protected:
  ~file_download() = default;
};

extern "C" {
// Starts the library and its reactor thread: 0, or -1.
GRABKIT_API int startup();
// Ends the reactor's event loop and waits for its thread: 0, or -1.
GRABKIT_API int cleanup();
GRABKIT_API file_download* new_file_download();
GRABKIT_API speed_test* new_speed_test();
}
