// A network namespace of the calling thread's own, with only its loopback device
// up and a route that sends the limited broadcast (255.255.255.255) there: the
// broadcast tests send nothing to a real network. Threads and processes that the
// calling thread starts meanwhile share it. The destructor goes back.
#pragma once

#include <string>

namespace sysprim_test {

class PrivateNetwork {
 public:
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // The system refused a namespace (no privilege): why. Empty when it made one.
  const std::string& refused() const { return m_refused; }
  // The namespace stands but could not be set up: why. Empty when it is ready.
  const std::string& failed() const { return m_failed; }

 private:
  int m_previous = -1;
  bool m_entered = false;
  std::string m_refused;
  std::string m_failed;
};

}  // namespace sysprim_test
