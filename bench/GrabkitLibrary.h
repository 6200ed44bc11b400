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

  // Ends the library's reactor thread (cleanup()), once its reactor has run a
  // race: a race's time-out stays armed after its result, and must not fire
  // while the process tears ACE down.
  void end_reactor();

  // end_reactor() at the end of a scope.
  class EndReactor {
   public:
    explicit EndReactor(GrabkitLibrary& library) : library_(library) {}
    ~EndReactor() { library_.end_reactor(); }
    EndReactor(const EndReactor&) = delete;
    EndReactor& operator=(const EndReactor&) = delete;

   private:
    GrabkitLibrary& library_;
  };

 private:
  std::unique_ptr<std::ofstream> file_;
  int startup_result_ = -1;
  bool ended_ = false;
};
