// grabkit started once for this process, as the program starts it, with its ACE
// log sent where the tool wants it.
#pragma once

#include <fstream>
#include <memory>
#include <string>

class GrabkitLibrary {
 public:
  enum class Log {
    kErrorsToStderr,  // only its failures, on standard error
    kAllToStderr,     // its debug lines too
    kAllToFile,       // everything, into a file (as a program would keep it)
  };

  explicit GrabkitLibrary(Log log, const std::string& log_file = std::string());
  ~GrabkitLibrary();
  GrabkitLibrary(const GrabkitLibrary&) = delete;
  GrabkitLibrary& operator=(const GrabkitLibrary&) = delete;

  // startup()'s result: 0 when the library runs.
  int startup_result() const { return startup_result_; }

 private:
  std::unique_ptr<std::ofstream> file_;
  int startup_result_ = -1;
};
