// The connection guard with the fake clock: who makes room for a new
// connection at each cap and in what order they go, that the sysop's are
// never shed, that a slow one goes after kHeaderMs, and that a reused
// descriptor is a new connection. Its order is checked against a plain scan
// of every connection, over a long run of random events.
#include "door/web/connection_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/fake_clock.h"

namespace web {
namespace {

using Shed = std::vector<int>;

struct Rig {
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  ConnectionGuard guard{{5, 3}, clock};
  // Descriptor n holds socket 100 + n unless closed.
  std::set<int> closed;
  ConnectionGuard::Admission Admit(int fd, const std::string& peer) {
    clock.Advance(10);  // each younger than the last
    return guard.Admit(fd, 100 + fd, peer);
  }
  void Sweep() {
    guard.Sweep([this](int fd) -> uint64_t { return closed.count(fd) ? 0 : 100 + fd; });
  }
};

TEST(ConnectionGuard, LimitsLeaveDescriptorsForTheRest) {
  EXPECT_EQ(ConnectionGuard::ForDescriptors(1024).total, 1024 - ConnectionGuard::kReserved);
  EXPECT_EQ(ConnectionGuard::ForDescriptors(1024).per_peer,
            (1024 - ConnectionGuard::kReserved) / 2);
  EXPECT_EQ(ConnectionGuard::ForDescriptors(20).total, 16);
}

TEST(ConnectionGuard, AtACapTheOldestWaitingMakesRoomThenTheOldestServed) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> open;  // fd, peer
    std::vector<int> served, trusted;
    std::pair<int, const char*> next;
    bool young;  // all younger than kGraceMs
    bool admitted;
    Shed shed;
  };
  const std::vector<Case> cases = {
      {"below the caps", {{1, "a"}, {2, "b"}}, {}, {}, {3, "c"}, false, true, {}},
      {"all at the cap: the oldest waiting",
       {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
       {1},
       {},
       {6, "f"},
       false,
       true,
       {2}},
      {"all at the cap, all young: refused",
       {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
       {},
       {},
       {6, "f"},
       true,
       false,
       {}},
      {"one peer at its cap: its own oldest waiting, not another's",
       {{1, "b"}, {2, "a"}, {3, "a"}, {4, "a"}},
       {},
       {},
       {5, "a"},
       false,
       true,
       {2}},
      {"none waits: the oldest served",
       {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
       {1, 2, 3, 4, 5},
       {1},
       {6, "f"},
       false,
       true,
       {2}},
      {"all the sysop's: refused",
       {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
       {},
       {1, 2, 3, 4, 5},
       {6, "f"},
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    Rig r;
    for (const auto& [fd, peer] : c.open) ASSERT_TRUE(r.Admit(fd, peer).admitted) << c.what;
    for (int fd : c.served) r.guard.Served(fd);
    for (int fd : c.trusted) r.guard.Trusted(fd);
    r.clock.Advance(c.young ? 0 : ConnectionGuard::kGraceMs);
    const ConnectionGuard::Admission a = r.Admit(c.next.first, c.next.second);
    EXPECT_EQ(a.admitted, c.admitted) << c.what;
    EXPECT_EQ(a.shed, c.shed) << c.what;
    const ConnectionGuard::Counts counts = r.guard.TakeCounts();
    EXPECT_EQ(counts.shed, static_cast<int>(c.shed.size())) << c.what;
    EXPECT_EQ(counts.refused, c.admitted ? 0 : 1) << c.what;
  }
}

// One newcomer after another at the cap of 5: the waiting go, the oldest
// first, then the served; never the sysop's, nor those within the grace.
TEST(ConnectionGuard, NewcomersShedTheWaitingOldestFirstThenTheServed) {
  Rig r;
  struct Open {
    int fd;
    const char* peer;
    enum { kWaiting, kServed, kTrusted } state;
  };
  // Oldest first.
  for (const Open& o : std::vector<Open>{{1, "a", Open::kServed},
                                         {2, "b", Open::kWaiting},
                                         {3, "a", Open::kTrusted},
                                         {4, "c", Open::kWaiting},
                                         {5, "b", Open::kServed}}) {
    ASSERT_TRUE(r.Admit(o.fd, o.peer).admitted);
    if (o.state == Open::kServed) r.guard.Served(o.fd);
    if (o.state == Open::kTrusted) r.guard.Trusted(o.fd);
  }
  r.clock.Advance(ConnectionGuard::kGraceMs);
  const std::vector<std::pair<int, Shed>> newcomers = {{6, {2}}, {7, {4}}, {8, {1}}, {9, {5}}};
  for (const auto& [fd, shed] : newcomers) {
    const ConnectionGuard::Admission a = r.Admit(fd, "d");
    EXPECT_TRUE(a.admitted) << fd;
    EXPECT_EQ(a.shed, shed) << fd;
  }
  // Left: the sysop's 3 and the newcomers 6 to 9, all within the grace.
  EXPECT_FALSE(r.Admit(10, "d").admitted);
  // Served within the grace, 6 goes after the waiting 7 once both are old.
  r.guard.Served(6);
  r.clock.Advance(ConnectionGuard::kGraceMs);
  EXPECT_EQ(r.Admit(11, "e").shed, Shed{7});
  EXPECT_EQ(r.Admit(12, "e").shed, Shed{8});
  EXPECT_EQ(r.Admit(13, "e").shed, Shed{9});
  EXPECT_EQ(r.Admit(14, "e").shed, Shed{6});
  EXPECT_EQ(r.guard.live(), 5);
}

// The guard against a plain scan of every connection for the oldest one
// that may go, as the shedding order says, over random admissions, state
// changes, closes, sweeps and the passing of time.
TEST(ConnectionGuard, ItsOrderIsThatOfAScanOfEveryConnection) {
  enum State { kWaiting, kServed, kTrusted };
  struct Model {
    std::string peer;
    int64_t since;
    State state;
  };
  std::map<int, Model> model;  // the live ones
  Rig r;
  std::mt19937 random(28);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto oldest = [&](const std::string* peer, State state) {
    int fd = -1;
    int64_t best = 0;
    for (const auto& [f, m] : model)
      if (m.state == state && (peer == nullptr || m.peer == *peer) &&
          m.since <= r.clock.MonotonicMs() - ConnectionGuard::kGraceMs &&
          (fd < 0 || m.since < best)) {
        fd = f;
        best = m.since;
      }
    return fd;
  };
  const ConnectionGuard::Limits limits = r.guard.limits();
  for (int step = 0; step < 20000; ++step) {
    const int fd = 1 + pick(12);
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {
        const std::string peer(1, static_cast<char>('a' + pick(3)));
        model.erase(fd);  // a number reused
        int peer_live = 0;
        for (const auto& [f, m] : model) peer_live += m.peer == peer;
        Shed want;
        bool admitted = true;
        if (static_cast<int>(model.size()) >= limits.total || peer_live >= limits.per_peer) {
          const std::string* among =
              static_cast<int>(model.size()) >= limits.total ? nullptr : &peer;
          int victim = oldest(among, kWaiting);
          if (victim < 0) victim = oldest(among, kServed);
          if (victim < 0)
            admitted = false;
          else
            want.push_back(victim);
        }
        const ConnectionGuard::Admission a = r.guard.Admit(fd, 100 + fd, peer);
        ASSERT_EQ(a.admitted, admitted) << "step " << step;
        ASSERT_EQ(a.shed, want) << "step " << step;
        for (int shed : want) model.erase(shed);
        if (admitted) model[fd] = {peer, r.clock.MonotonicMs(), kWaiting};
        break;
      }
      case 3:
        r.guard.Served(fd);
        if (model.count(fd) && model[fd].state == kWaiting) model[fd].state = kServed;
        break;
      case 4:
        if (pick(4) == 0) {
          r.guard.Trusted(fd);
          if (model.count(fd)) model[fd].state = kTrusted;
        }
        break;
      case 5:
        if (pick(2) == 0) {
          r.guard.Gone(fd);
          model.erase(fd);
        } else {  // closed unseen; the next sweep finds it out
          r.closed.insert(fd);
          r.Sweep();
          r.closed.erase(fd);
          model.erase(fd);
        }
        break;
      case 6: {
        Shed want;
        for (const auto& [f, m] : model)
          if (m.state == kWaiting && r.clock.MonotonicMs() - m.since >= ConnectionGuard::kHeaderMs)
            want.push_back(f);
        Shed got = r.guard.Overdue();
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "step " << step;
        for (int f : want) model.erase(f);
        break;
      }
      default:
        r.clock.Advance(pick(600));
    }
    ASSERT_EQ(r.guard.live(), static_cast<int>(model.size())) << "step " << step;
  }
}

TEST(ConnectionGuard, ASlowOneGoesAfterItsTimeAndAClosedOneIsForgotten) {
  Rig r;
  r.Admit(1, "a");
  r.Admit(2, "a");
  r.guard.Served(2);
  r.clock.Advance(ConnectionGuard::kHeaderMs - 20);
  EXPECT_EQ(r.guard.Overdue(), Shed{});
  r.clock.Advance(10);
  EXPECT_EQ(r.guard.Overdue(), Shed{1});
  EXPECT_EQ(r.guard.Overdue(), Shed{}) << "shed once";
  EXPECT_EQ(r.guard.live(), 1);

  // Its descriptor closed and taken by another socket: forgotten; the
  // served one whose descriptor still holds its socket stays.
  r.closed.insert(1);
  r.Sweep();
  EXPECT_EQ(r.guard.live(), 1);
  // A number reused before a sweep saw it closed is a new connection.
  r.Admit(2, "b");
  EXPECT_EQ(r.guard.live(), 1);
  r.Admit(3, "b");
  r.Admit(4, "b");
  r.clock.Advance(ConnectionGuard::kGraceMs);
  EXPECT_EQ(r.Admit(5, "b").shed, Shed{2}) << "peer b at its cap of 3";
}

}  // namespace
}  // namespace web
