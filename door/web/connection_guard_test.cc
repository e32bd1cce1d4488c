// The connection guard with the fake clock: who makes room for a new
// connection at each cap, that the sysop's are never shed, that a slow one
// goes after kHeaderMs, and that a reused descriptor is a new connection.
#include "door/web/connection_guard.h"

#include <gtest/gtest.h>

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
