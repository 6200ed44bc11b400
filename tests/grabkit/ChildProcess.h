// Runs one test of this executable in a child process (fork and exec of the
// executable itself), for what a test cannot do inside the shared test process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gktest {

struct ChildOutcome {
  bool exited = false;  // false: killed after the time limit, or did not start
  int status = -1;      // exit status when it exited
};

// Runs the test named by `filter` (disabled tests included), with `extra_env`
// ("NAME=value") added to the environment (in place of what it names there). `prepare` runs in the child between
// fork and exec (async-signal-safe calls only).
ChildOutcome run_test_in_child(const std::string& filter, const std::vector<std::string>& extra_env,
                               const std::function<void()>& prepare = nullptr, int timeout_ms = 120000);

}  // namespace gktest
