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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/attach/console_access.h"
#include "door/attach/console_endpoint.h"
#include "door/attach/console_protocol.h"
#include "platform/unique_fd.h"

namespace kit {

inline constexpr int kHelloTimeoutMs = 5000;
// A user who keeps knocking is one line in the system log per this time,
// with the count of the refusals since the last line.
inline constexpr int64_t kRefusalLogMs = 60000;
// At most this many refusals in each such window; then the door stops
// taking connections until the window ends, so that knocking costs it no
// more than a little of its time (the knocker waits instead).
inline constexpr int kRefusalBurst = 25;
inline constexpr int64_t kRefusalWindowMs = 25;
// A connection that has not said its hello in this time gives its place to
// a new one when all places are taken.
inline constexpr int64_t kHelloGiveWayMs = 1000;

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
  bool is_open() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  // Stops listening, ends every connection and removes the socket file.
  void Close();

  // The descriptors that may have something to read.
  std::vector<int> PollFds() const;
  // Accepts what waits, checks peers, reads hellos, answers status with
  // `status`; when `now_ms` is past a hello's time, drops that connection.
  std::vector<Event> Service(const ConsoleStatus& status, int64_t now_ms);
  // The earliest time Service() has something to drop or to log, or -1.
  int64_t NextDeadline() const;
  // Tells each watcher the status when it differs from what it was told last.
  void Broadcast(const ConsoleStatus& status);

 private:
  struct Pending {
    platform::UniqueFd fd;
    PeerCredentials peer;
    std::string line;
    int64_t deadline_ms;
  };
  // The refusals of one user: the line for the log at most once a minute.
  struct Refusals {
    std::string who;     // DescribeUser, looked up once
    int64_t logged_ms;   // when the last line went out
    int64_t untold = 0;  // refusals since
  };
  void Accept(std::vector<Event>* events, int64_t now_ms);
  void Refuse(platform::UniqueFd fd, uid_t uid, bool known, std::vector<Event>* events,
              int64_t now_ms);
  void TellRefusals(std::vector<Event>* events, int64_t now_ms);
  // True when the connection is done with (answered, refused or broken).
  bool ReadHello(Pending& p, const ConsoleStatus& status, std::vector<Event>* events);

  platform::UniqueFd fd_;
  std::string path_;
  int node_ = 0;
  ConsoleAccess access_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<Pending> pending_;
  std::vector<platform::UniqueFd> watchers_;
  std::string told_;  // the status line the watchers have
  std::map<uid_t, Refusals> refusals_;
  int64_t window_start_ms_ = 0;
  int window_refusals_ = 0;
  int64_t paused_until_ms_ = -1;  // no accepting before this time
};

}  // namespace kit
