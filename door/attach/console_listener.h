// The door's end of its node's console socket: it listens while the door has
// no console of its own, judges every peer by its credentials, answers
// status and watch requests in place and hands each accepted attach to the
// kit as a ConsoleEndpoint. It never waits: the kit's loop polls its
// descriptors and calls Service().
//
// A socket file left by a door that was killed is replaced only when
// nothing answers on it; a live door's socket is never touched. On close
// the file goes, unless another door has put its own there meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/attach/console_access.h"
#include "door/attach/console_endpoint.h"
#include "door/attach/console_protocol.h"

namespace kit {

inline constexpr int kHelloTimeoutMs = 5000;

class ConsoleListener {
 public:
  struct Event {
    enum class Kind { kRefused, kAttach } kind;
    std::string log;                           // a line for the system log
    std::unique_ptr<ConsoleEndpoint> console;  // with kAttach
  };

  ConsoleListener() = default;
  ~ConsoleListener();
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  // Listens on `path` (the directory must be prepared); false with *error
  // when another door answers there or the socket cannot be made.
  bool Open(const std::string& path, int node, const ConsoleAccess& access, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Stops listening, ends every connection and removes the socket file.
  void Close();

  // The descriptors that may have something to read.
  std::vector<int> PollFds() const;
  // Accepts what waits, checks peers, reads hellos, answers status with
  // `status`; when `now_ms` is past a hello's time, drops that connection.
  std::vector<Event> Service(const ConsoleStatus& status, int64_t now_ms);
  // The earliest time Service() has something to drop, or -1.
  int64_t NextDeadline() const;
  // Tells each watcher the status when it differs from what it was told last.
  void Broadcast(const ConsoleStatus& status);

 private:
  struct Pending {
    int fd;
    PeerCredentials peer;
    std::string line;
    int64_t deadline_ms;
  };
  void Accept(std::vector<Event>* events, int64_t now_ms);
  // True when the connection is done with (answered, refused or broken).
  bool ReadHello(Pending& p, const ConsoleStatus& status, std::vector<Event>* events);

  int fd_ = -1;
  std::string path_;
  int node_ = 0;
  ConsoleAccess access_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<Pending> pending_;
  std::vector<int> watchers_;
  std::string told_;  // the status line the watchers have
};

}  // namespace kit
