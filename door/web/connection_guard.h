// The web console's connections from the network, held below the
// descriptors the process may open, so that a flood of them degrades the
// service instead of taking it down. Each connection is known by its
// descriptor and the identity of its socket (the inode: a descriptor number
// is reused as soon as it is closed). It waits on its request's headers,
// has been served (an answer, an idle keep-alive), or is the sysop's own (a
// WebSocket that the gate let in), which is never shed. At the cap, in all
// or for one peer address, a new connection takes the place of the oldest
// that still waits on its headers, else of the oldest served one, if it is
// older than kGraceMs; one that has not sent its headers within kHeaderMs
// is shed in any case. A new connection is refused when none can make
// room. The guard decides; the server closes the connections at once,
// before it takes the new one, so that the descriptors in use stay below
// the cap.
//
// Under a flood every new connection looks for one to shed: those that may
// be shed are kept in the order they go (waiting before served, the oldest
// first), in all and for each peer, so that finding one takes O(log n).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"

namespace web {

class ConnectionGuard {
 public:
  struct Limits {
    int total = 0;
    int per_peer = 0;
  };
  static constexpr int64_t kHeaderMs = 5000;
  // A connection younger than this is not shed to make room: one that
  // reopens at once would otherwise take the place of any other within
  // milliseconds, the sysop's too before its request is in.
  static constexpr int64_t kGraceMs = 1000;
  // Descriptors kept for the doors' sockets, the files and the library.
  static constexpr long kReserved = 128;
  // The limits for a process that may open `descriptors`.
  static Limits ForDescriptors(long descriptors);

  ConnectionGuard(Limits limits, platform::Clock& clock) : limits_(limits), clock_(clock) {}

  struct Admission {
    bool admitted = false;
    std::vector<int> shed;  // to shut down to make room
  };
  // A new connection `fd` (socket `identity`) from `peer`.
  Admission Admit(int fd, uint64_t identity, const std::string& peer);
  // Its request's headers came.
  void Served(int fd);
  // It is the sysop's own.
  void Trusted(int fd);
  // Its socket is closed.
  void Gone(int fd);
  // Forgets those whose descriptor no longer holds their socket:
  // `identity` gives a descriptor's socket now (0: none).
  void Sweep(const std::function<uint64_t(int fd)>& identity);
  // Those that have waited on their headers too long; shed from now on.
  std::vector<int> Overdue();

  // Counted since the last call: shed, refused.
  struct Counts {
    int shed = 0, refused = 0;
  };
  Counts TakeCounts();
  // Whether `fd` is the connection it admitted as socket `identity`.
  bool Holds(int fd, uint64_t identity) const {
    const auto it = conns_.find(fd);
    return it != conns_.end() && it->second.identity == identity;
  }
  const Limits& limits() const { return limits_; }
  int live() const { return live_; }

 private:
  enum class State { kWaiting, kServed, kTrusted, kShed };
  struct Conn {
    uint64_t identity;
    std::string peer;
    int64_t since_ms;
    State state;
  };
  // A connection that may be shed, where it stands in the order they go:
  // waiting (0) before served (1), then by age, then by descriptor.
  using Rank = std::tuple<int, int64_t, int>;
  using Order = std::set<Rank>;
  struct Peer {
    int live = 0;
    Order order;
  };
  static bool Sheddable(State s) { return s == State::kWaiting || s == State::kServed; }
  static Rank RankOf(int fd, const Conn& c) {
    return {c.state == State::kWaiting ? 0 : 1, c.since_ms, fd};
  }
  // Into and out of the orders, as its state changes.
  void Index(int fd, const Conn& c);
  void Unindex(int fd, const Conn& c);
  // It no longer counts: shed, or its socket gone.
  void Drop(int fd, const Conn& c);
  void Shed(int fd, Conn& c, std::vector<int>* out);
  // The oldest in `order` in `state` that is past kGraceMs.
  bool Oldest(const Order& order, State state, int* fd) const;

  Limits limits_;
  platform::Clock& clock_;
  std::map<int, Conn> conns_;
  Order order_;                        // all that may be shed
  std::map<std::string, Peer> peers_;  // those with a live one
  int live_ = 0;                       // all but the shed
  Counts counts_;
};

}  // namespace web
