// The crash dump: a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that
// writes "<program folder>dump/yyyyMMdd_hhmmss.dmp" (local time of the crash) in the
// minidump format, logs a line before and after, and then lets the signal end the
// process as it would have ended without the handler.
//
// The handler is async-signal-safe: the dump folder, the UTC offset and the log
// descriptor are fixed when it is installed. It runs on an alternate signal stack
// where the thread has one, so a stack overflow is dumped too. A dump folder that
// cannot be made or written only costs the dump. When several threads crash at once,
// the first writes the dump and the others wait for the process to end.
#pragma once

#include <string>

namespace quillon {

// `programFolder` ends with '/'. `logPath` is opened now for appending (the two
// lines); the log may be missing, then only the dump is written. Gives the calling
// thread an alternate signal stack. Returns 0, or the errno of a failed step.
int installCrashDumpHandler(const std::string& programFolder, const std::string& logPath);

// An alternate signal stack for the calling thread, freed when the thread ends; a
// thread that has one keeps it. Every thread the program starts calls this at its
// start (the threads of sysprim, grabkit and the middleware get one of their own).
void prepareThreadForCrashDump();

}  // namespace quillon
