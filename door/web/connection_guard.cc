/*
 * Keeps the book of open connections and picks which one gives way. A waiting or served one stands
 * in order_ and in its peer's order; a trusted one only counts in live_ and its peer's live; a
 * shed one counts nowhere but stays in conns_ until its socket is gone or its descriptor reused.
 * The rank comes from the state, so a change has to go Unindex, new state, Index.
 */
#include "door/web/connection_guard.h"

#include <algorithm>
#include <climits>

namespace web {

ConnectionGuard::Limits ConnectionGuard::ForDescriptors(long descriptors) {
  Limits l;
  // 1024 descriptors give 896 in all and 448 for one peer.
  l.total = static_cast<int>(std::max(16L, descriptors - kReserved));
  // One address may take half: a proxy or a NAT is one address for all.
  l.per_peer = std::max(8, l.total / 2);
  return l;
}

void ConnectionGuard::Index(int fd, const Conn& c) {
  if (!Sheddable(c.state)) return;
  order_.insert(RankOf(fd, c));
  peers_[c.peer].order.insert(RankOf(fd, c));
}

void ConnectionGuard::Unindex(int fd, const Conn& c) {
  if (!Sheddable(c.state)) return;
  // The rank is worked out from c, which must still hold the state it was indexed with; otherwise
  // the old entry would stay behind.
  order_.erase(RankOf(fd, c));
  if (const auto p = peers_.find(c.peer); p != peers_.end()) p->second.order.erase(RankOf(fd, c));
}

void ConnectionGuard::Drop(int fd, const Conn& c) {
  // Its count was given back when it was shed, so Gone or Sweep must not take it off twice.
  if (c.state == State::kShed) return;
  Unindex(fd, c);
  --live_;
  if (const auto p = peers_.find(c.peer); p != peers_.end() && --p->second.live == 0)
    peers_.erase(p);
}

void ConnectionGuard::Shed(int fd, Conn& c, std::vector<int>* out) {
  if (c.state == State::kShed) return;
  Drop(fd, c);
  c.state = State::kShed;
  ++counts_.shed;
  out->push_back(fd);
}

bool ConnectionGuard::Oldest(const Order& order, State state, int* fd) const {
  const int rank = state == State::kWaiting ? 0 : 1;
  // The smallest key of this rank finds its oldest. If that one is too young, so are the rest: at
  // 5000 ms one from 4000 may go, one from 4001 not.
  const auto it = order.lower_bound({rank, INT64_MIN, INT_MIN});
  if (it == order.end() || std::get<0>(*it) != rank ||
      std::get<1>(*it) > clock_.MonotonicMs() - kGraceMs)
    return false;
  *fd = std::get<2>(*it);
  return true;
}

ConnectionGuard::Admission ConnectionGuard::Admit(int fd, uint64_t identity,
                                                  const std::string& peer) {
  Admission a;
  // A descriptor we still hold was closed and reused: the old one is gone.
  if (const auto old = conns_.find(fd); old != conns_.end()) {
    Drop(fd, old->second);
    conns_.erase(old);
  }
  // Looked up only after Drop, which may have erased this peer's entry.
  const auto from_peer = peers_.find(peer);
  const bool peer_full = from_peer != peers_.end() && from_peer->second.live >= limits_.per_peer;
  if (live_ >= limits_.total || peer_full) {
    const Order& among = live_ >= limits_.total ? order_ : from_peer->second.order;
    int victim = -1;
    if (!Oldest(among, State::kWaiting, &victim) && !Oldest(among, State::kServed, &victim)) {
      ++counts_.refused;
      return a;
    }
    Shed(victim, conns_.at(victim), &a.shed);
  }
  const Conn& c = conns_[fd] = {identity, peer, clock_.MonotonicMs(), State::kWaiting};
  ++live_;
  // Looked up anew, as Shed may have erased the entry from_peer pointed to.
  ++peers_[peer].live;
  Index(fd, c);
  a.admitted = true;
  return a;
}

void ConnectionGuard::Served(int fd) {
  const auto it = conns_.find(fd);
  if (it == conns_.end() || it->second.state != State::kWaiting) return;
  Unindex(fd, it->second);
  // since_ms stays, so a served one's age still counts from its admission.
  it->second.state = State::kServed;
  Index(fd, it->second);
}

void ConnectionGuard::Trusted(int fd) {
  const auto it = conns_.find(fd);
  if (it == conns_.end() || it->second.state == State::kShed) return;
  Unindex(fd, it->second);
  it->second.state = State::kTrusted;
}

void ConnectionGuard::Gone(int fd) {
  const auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  Drop(fd, it->second);
  conns_.erase(it);
}

void ConnectionGuard::Sweep(const std::function<uint64_t(int fd)>& identity) {
  for (auto it = conns_.begin(); it != conns_.end();) {
    if (identity(it->first) == it->second.identity) {
      ++it;
      continue;
    }
    Drop(it->first, it->second);
    it = conns_.erase(it);
  }
}

std::vector<int> ConnectionGuard::Overdue() {
  std::vector<int> out;
  const int64_t due = clock_.MonotonicMs() - kHeaderMs;
  // The waiting come first, the oldest first.
  while (!order_.empty() && std::get<0>(*order_.begin()) == 0 &&
         std::get<1>(*order_.begin()) <= due) {
    const int fd = std::get<2>(*order_.begin());
    // Takes the front out of order_, which is what moves the loop on.
    Shed(fd, conns_.at(fd), &out);
  }
  return out;
}

ConnectionGuard::Counts ConnectionGuard::TakeCounts() {
  const Counts c = counts_;
  counts_ = {};
  return c;
}

}  // namespace web
