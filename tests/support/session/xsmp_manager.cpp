// A small XSMP session manager for process tests: it listens on local sockets only,
// prints its SESSION_MANAGER value and then one line per thing a client does, and
// sends its clients what the test writes on its standard input, one command a line:
//
//   save TYPE SHUTDOWN INTERACT FAST   SaveYourself to every registered client
//                                      (TYPE local|global|both, INTERACT
//                                      none|errors|any, SHUTDOWN and FAST 0|1)
//   die                                Die to every registered client
//   quit                               ends the manager (so does the end of input)
//
// Lines it prints, N being a client's number in the order they connected:
//
//   listening IDS                       once, first: the value for SESSION_MANAGER
//   registered N                        the client registered
//   properties N NAME...                it set these properties
//   save-yourself-request N             it asked for a save itself
//   interact-request N                  it asked to interact; granted at once:
//   interact N
//   interact-done N cancel=0|1          whether it cancelled the shutdown
//   phase2-request N                    it asked for phase 2; granted at once
//   save-yourself-done N success=0|1
//   sent save|die N
//   closed N                            it closed its connection
//   gone N                              its connection broke
//   error bad command: LINE             a command it did not take
//   timeout                             the limit passed (exit 2)
//
// Usage: xsmp_manager [--limit-ms MS]. MS (default 120000, times
// QUILLON_TEST_TIME_SCALE) bounds its whole run, so it never outlives a test that
// forgot it. Any client that reaches its local sockets is accepted.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PollUntil.h"

// libICE's own switch that keeps a transport from listening; without it the
// manager would also take TCP connections on every interface.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

struct Connection {
  IceConn ice = nullptr;
  SmsConn sms = nullptr;
  int number = 0;
  bool registered = false;
  bool done = false;  // closed or broken: dropped after the current round
};

std::vector<std::unique_ptr<Connection>> connections;
int lastNumber = 0;

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Event(const char* what, const Connection& c, const std::string& rest = std::string()) {
  Print(std::string(what) + " " + std::to_string(c.number) + (rest.empty() ? "" : " " + rest));
}

Connection* Of(SmPointer data) { return static_cast<Connection*>(data); }

Bool AcceptAnyHost(char*) { return True; }

// The broken connection is reported by IceProcessMessages; the default handler
// would end the manager.
void IgnoreIoError(IceConn) {}

void Forget(Connection& c) {
  if (c.sms != nullptr) SmsCleanUp(c.sms);
  c.sms = nullptr;
  c.done = true;
}

Status RegisterClient(SmsConn sms, SmPointer data, char* previousId) {
  Connection& c = *Of(data);
  char* id = previousId != nullptr ? previousId : SmsGenerateClientID(sms);
  if (id == nullptr) return 0;
  const Status ok = SmsRegisterClientReply(sms, id);
  std::free(id);
  c.registered = ok != 0;
  if (c.registered) Event("registered", c);
  return ok;
}

void InteractRequest(SmsConn sms, SmPointer data, int) {
  Event("interact-request", *Of(data));
  SmsInteract(sms);
  Event("interact", *Of(data));
}

void InteractDone(SmsConn, SmPointer data, Bool cancelShutdown) {
  Event("interact-done", *Of(data), cancelShutdown ? "cancel=1" : "cancel=0");
}

void SaveYourselfRequest(SmsConn, SmPointer data, int, Bool, int, Bool, Bool) {
  Event("save-yourself-request", *Of(data));
}

void Phase2Request(SmsConn sms, SmPointer data) {
  Event("phase2-request", *Of(data));
  SmsSaveYourselfPhase2(sms);
}

void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
  Event("save-yourself-done", *Of(data), success ? "success=1" : "success=0");
}

void CloseConnection(SmsConn, SmPointer data, int count, char** reasons) {
  Connection& c = *Of(data);
  SmFreeReasons(count, reasons);
  Event("closed", c);
  IceConn ice = c.ice;
  Forget(c);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
}

void SetProperties(SmsConn, SmPointer data, int count, SmProp** props) {
  std::string names;
  for (int i = 0; i < count; ++i) {
    names += (i ? " " : "") + std::string(props[i]->name);
    SmFreeProperty(props[i]);
  }
  std::free(props);
  Event("properties", *Of(data), names);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

void GetProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

Status NewClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  Connection* c = nullptr;
  for (const auto& each : connections) {
    if (each->ice == SmsGetIceConnection(sms)) c = each.get();
  }
  if (c == nullptr) return 0;
  c->sms = sms;
  std::memset(callbacks, 0, sizeof *callbacks);
  callbacks->register_client.callback = RegisterClient;
  callbacks->interact_request.callback = InteractRequest;
  callbacks->interact_done.callback = InteractDone;
  callbacks->save_yourself_request.callback = SaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = Phase2Request;
  callbacks->save_yourself_done.callback = SaveYourselfDone;
  callbacks->close_connection.callback = CloseConnection;
  callbacks->set_properties.callback = SetProperties;
  callbacks->delete_properties.callback = DeleteProperties;
  callbacks->get_properties.callback = GetProperties;
  for (SmPointer* data : {&callbacks->register_client.manager_data, &callbacks->interact_request.manager_data,
                          &callbacks->interact_done.manager_data, &callbacks->save_yourself_request.manager_data,
                          &callbacks->save_yourself_phase2_request.manager_data,
                          &callbacks->save_yourself_done.manager_data, &callbacks->close_connection.manager_data,
                          &callbacks->set_properties.manager_data, &callbacks->delete_properties.manager_data,
                          &callbacks->get_properties.manager_data}) {
    *data = c;
  }
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  return 1;
}

// One word of a command as the number it names in `names` (its index); -1 when none.
int Choice(const std::string& word, std::initializer_list<const char*> names) {
  int index = 0;
  for (const char* name : names) {
    if (word == name) return index;
    ++index;
  }
  return -1;
}

// Carries out one command line; false for "quit".
bool Command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "quit") return false;
  if (verb == "save") {
    std::string type, style;
    int shutdown = -1, fast = -1;
    in >> type >> shutdown >> style >> fast;
    const int saveType = Choice(type, {"global", "local", "both"});  // SmSaveGlobal = 0 ...
    const int interact = Choice(style, {"none", "errors", "any"});   // SmInteractStyleNone = 0 ...
    if (saveType < 0 || interact < 0 || (shutdown != 0 && shutdown != 1) || (fast != 0 && fast != 1)) {
      Print("error bad command: " + line);
      return true;
    }
    for (const auto& c : connections) {
      if (!c->registered || c->done) continue;
      SmsSaveYourself(c->sms, saveType, shutdown, interact, fast);
      Event("sent save", *c);
    }
  } else if (verb == "die") {
    for (const auto& c : connections) {
      if (!c->registered || c->done) continue;
      SmsDie(c->sms);
      Event("sent die", *c);
    }
  } else if (!verb.empty()) {
    Print("error bad command: " + line);
  }
  return true;
}

// Reads what standard input holds and carries out its whole lines; false at its
// end or on "quit".
bool ReadCommands(std::string& pending) {
  char buffer[512];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) return false;
  pending.append(buffer, static_cast<size_t>(got));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!Command(line)) return false;
  }
  return true;
}

// Lets a connection's messages through; it is marked done when it ends.
void Process(Connection& c) {
  const IceProcessMessagesStatus status = IceProcessMessages(c.ice, nullptr, nullptr);
  if (c.done || status == IceProcessMessagesConnectionClosed) {
    c.ice = nullptr;  // closed: ICE frees it
    c.done = true;
  } else if (status == IceProcessMessagesIOError || IceConnectionStatus(c.ice) == IceConnectRejected) {
    if (c.sms != nullptr || c.registered) Event("gone", c);
    Forget(c);
    IceSetShutdownNegotiation(c.ice, False);
    IceCloseConnection(c.ice);
    c.ice = nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long limitMs = 120000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--limit-ms") == 0 && i + 1 < argc) {
      limitMs = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--limit-ms MS]\n", argv[0]);
      return 1;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + testwait::Scaled(std::chrono::milliseconds(limitMs));

  char error[256] = "";
  IceSetIOErrorHandler(IgnoreIoError);
  if (!SmsInitialize("Quillon tests", "1.0", NewClient, nullptr, AcceptAnyHost, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize failed: %s\n", error);
    return 1;
  }
  _IceTransNoListen("tcp");
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
    std::fprintf(stderr, "IceListenForConnections failed: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    char* address = IceGetListenConnectionString(listeners[i]);
    const bool local = std::strncmp(address, "local/", 6) == 0 || std::strncmp(address, "unix/", 5) == 0;
    if (!local) std::fprintf(stderr, "refusing to listen on %s\n", address);
    std::free(address);
    if (!local) {
      IceFreeListenObjs(count, listeners);
      return 1;
    }
    IceSetHostBasedAuthProc(listeners[i], AcceptAnyHost);
  }
  char* ids = IceComposeNetworkIdList(count, listeners);
  Print(std::string("listening ") + ids);
  std::free(ids);

  std::string pending;
  int status = 0;
  for (bool running = true; running;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      Print("timeout");
      status = 2;
      break;
    }
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
    for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (const auto& c : connections) fds.push_back({IceConnectionNumber(c->ice), POLLIN, 0});
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) continue;

    if (fds[0].revents != 0) running = ReadCommands(pending);
    for (int i = 0; i < count; ++i) {
      if (fds[1 + i].revents == 0) continue;
      IceAcceptStatus accepted;
      IceConn ice = IceAcceptConnection(listeners[i], &accepted);
      if (ice == nullptr) continue;
      auto c = std::make_unique<Connection>();
      c->ice = ice;
      c->number = ++lastNumber;
      connections.push_back(std::move(c));
    }
    // Only the connections polled this round: those just accepted have no entry yet.
    const size_t polled = fds.size() - 1 - static_cast<size_t>(count);
    for (size_t i = 0; i < polled; ++i) {
      if (fds[1 + count + i].revents != 0) Process(*connections[i]);
    }
    for (auto it = connections.begin(); it != connections.end();) {
      it = (*it)->done ? connections.erase(it) : it + 1;
    }
  }
  for (const auto& c : connections) {
    Forget(*c);
    IceSetShutdownNegotiation(c->ice, False);
    IceCloseConnection(c->ice);
  }
  IceFreeListenObjs(count, listeners);  // removes the socket files too
  return status;
}
