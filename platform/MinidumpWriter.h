// Writes a minidump of this process, for a crash caught by a signal handler.
//
// Async-signal-safe: system calls only, no lock, no allocation, no stdio. It works in
// fixed static buffers, so only one call may run at a time (the crash handler lets
// one thread in). What it records: system info, the exception (signal, si_code,
// fault address), the crashing thread with its registers and stack memory, the
// modules mapped from files (with their GNU build ids), the memory regions, and the
// text of /proc/self/maps.
#pragma once

#include <cstdint>

#include <ucontext.h>

namespace quillon {

// What the dump says of the machine; gathered once, outside the handler.
struct MinidumpSystemFacts {
  uint8_t processorCount = 1;
  uint32_t kernelMajor = 0, kernelMinor = 0, kernelPatch = 0;
  uint32_t cpuVendor[3] = {0, 0, 0};
  uint32_t cpuVersion = 0, cpuFeatures = 0, cpuExtendedFeatures = 0;
};
void collectMinidumpSystemFacts(MinidumpSystemFacts* facts);

struct MinidumpCrash {
  int signal = 0;
  int code = 0;               // si_code
  uint64_t address = 0;       // si_addr
  uint32_t threadId = 0;      // kernel thread id of the crashing thread
  const ucontext_t* context = nullptr;
};

// True when the whole dump was written to `fd` (a fresh file, at offset 0).
bool writeMinidump(int fd, const MinidumpCrash& crash, const MinidumpSystemFacts& facts);

}  // namespace quillon
