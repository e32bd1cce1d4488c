#include "door/web/connection_guard.h"

#include <algorithm>

namespace web {

ConnectionGuard::Limits ConnectionGuard::ForDescriptors(long descriptors) {
  Limits l;
  l.total = static_cast<int>(std::max(16L, descriptors - kReserved));
  // One address may take half: a proxy or a NAT is one address for all.
  l.per_peer = std::max(8, l.total / 2);
  return l;
}

void ConnectionGuard::Shed(int fd, Conn& c, std::vector<int>* out) {
  if (c.state == State::kShed) return;
  c.state = State::kShed;
  --live_;
  if (--per_peer_[c.peer] == 0) per_peer_.erase(c.peer);
  ++counts_.shed;
  out->push_back(fd);
}

bool ConnectionGuard::Oldest(const std::string* peer, State state, int* fd) {
  int64_t best = 0;
  bool found = false;
  const int64_t young = clock_.MonotonicMs() - kGraceMs;
  for (const auto& [f, c] : conns_) {
    if (c.state != state || (peer != nullptr && c.peer != *peer) || c.since_ms > young) continue;
    if (!found || c.since_ms < best) {
      best = c.since_ms;
      *fd = f;
      found = true;
    }
  }
  return found;
}

ConnectionGuard::Admission ConnectionGuard::Admit(int fd, uint64_t identity,
                                                  const std::string& peer) {
  Admission a;
  // A descriptor we still hold was closed and reused: the old one is gone.
  if (const auto old = conns_.find(fd); old != conns_.end()) {
    if (old->second.state != State::kShed) {
      --live_;
      if (--per_peer_[old->second.peer] == 0) per_peer_.erase(old->second.peer);
    }
    conns_.erase(old);
  }
  const auto from_peer = per_peer_.find(peer);
  const bool peer_full = from_peer != per_peer_.end() && from_peer->second >= limits_.per_peer;
  if (live_ >= limits_.total || peer_full) {
    const std::string* among = live_ >= limits_.total ? nullptr : &peer;
    int victim = -1;
    if (!Oldest(among, State::kWaiting, &victim) && !Oldest(among, State::kServed, &victim)) {
      ++counts_.refused;
      return a;
    }
    Shed(victim, conns_.at(victim), &a.shed);
  }
  conns_[fd] = {identity, peer, clock_.MonotonicMs(), State::kWaiting};
  ++live_;
  ++per_peer_[peer];
  a.admitted = true;
  return a;
}

void ConnectionGuard::Served(int fd) {
  const auto it = conns_.find(fd);
  if (it != conns_.end() && it->second.state == State::kWaiting) it->second.state = State::kServed;
}

void ConnectionGuard::Trusted(int fd) {
  const auto it = conns_.find(fd);
  if (it != conns_.end() && it->second.state != State::kShed) it->second.state = State::kTrusted;
}

void ConnectionGuard::Gone(int fd) {
  const auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  if (it->second.state != State::kShed) {
    --live_;
    if (--per_peer_[it->second.peer] == 0) per_peer_.erase(it->second.peer);
  }
  conns_.erase(it);
}

void ConnectionGuard::Sweep(const std::function<uint64_t(int fd)>& identity) {
  for (auto it = conns_.begin(); it != conns_.end();) {
    if (identity(it->first) == it->second.identity) {
      ++it;
      continue;
    }
    if (it->second.state != State::kShed) {
      --live_;
      if (--per_peer_[it->second.peer] == 0) per_peer_.erase(it->second.peer);
    }
    it = conns_.erase(it);
  }
}

std::vector<int> ConnectionGuard::Overdue() {
  std::vector<int> out;
  const int64_t now = clock_.MonotonicMs();
  for (auto& [fd, c] : conns_)
    if (c.state == State::kWaiting && now - c.since_ms >= kHeaderMs) Shed(fd, c, &out);
  return out;
}

ConnectionGuard::Counts ConnectionGuard::TakeCounts() {
  const Counts c = counts_;
  counts_ = {};
  return c;
}

}  // namespace web
