// Listing and waiting against real listeners in a real console directory:
// each door's line, a socket left behind, a door that starts while the
// client waits and pages later.
#include "door/console/console_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "door/attach/console_dir.h"
#include "door/attach/console_listener.h"
#include "door/console/console_wait.h"
#include "testing/temp_dir.h"

namespace console {
namespace {

using kit::ConsoleStatus;

// A door's listener served on a thread, with a status the test can change.
class FakeDoor {
 public:
  FakeDoor(const std::string& dir, int node) {
    kit::ConsoleAccess access;
    access.door_uid = ::getuid();
    std::string error;
    // EXPECT, since a fatal ASSERT returns from its function and cannot be used in a constructor.
    EXPECT_TRUE(listener_.Open(kit::ConsoleSocketPath(dir, node), node, access, &error)) << error;
    status_.node = node;
    status_.caller = "Hans M\x81ller";
    // Started last, with the listener opened and the status filled in, because the thread uses
    // both at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        // A copy taken under the lock, so that Service runs without holding up Set and status.
        ConsoleStatus s;
        {
          std::lock_guard<std::mutex> lock(mu_);
          s = status_;
        }
        listener_.Service(s, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~FakeDoor() {
    // The flag must be set before the join, or the loop would not end. Joining here, before the
    // members are destroyed, keeps the listener and the mutex alive while the thread uses them.
    stop_ = true;
    thread_.join();
  }
  void Set(const ConsoleStatus& s) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = s;
  }
  ConsoleStatus status() {
    std::lock_guard<std::mutex> lock(mu_);
    return status_;
  }

 private:
  kit::ConsoleListener listener_;
  std::mutex mu_;
  ConsoleStatus status_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ConsoleList, EachDoorWithItsStateAndWhatIsLeftBehind) {
  testing_support::TempDir tmp;
  FakeDoor one(tmp.path(), 1);
  FakeDoor three(tmp.path(), 3);
  // Set replaces the whole status, so this starts from a copy to keep the node and the caller.
  ConsoleStatus s = three.status();
  s.state = ConsoleStatus::State::kPaging;
  s.since = 1000;
  s.reason = "Frage \x1b[2J";
  s.attached = true;
  three.Set(s);
  // A socket file without a door.
  {
    // The hard link keeps the socket's file under another name while the listener is destroyed;
    // the rename then puts it back at node 2's path, where nobody listens any more.
    kit::ConsoleListener gone;
    kit::ConsoleAccess access;
    access.door_uid = ::getuid();
    std::string error;
    ASSERT_TRUE(gone.Open(kit::ConsoleSocketPath(tmp.path(), 2), 2, access, &error));
    ::link(kit::ConsoleSocketPath(tmp.path(), 2).c_str(), tmp.File("keep").c_str());
  }
  ::rename(tmp.File("keep").c_str(), kit::ConsoleSocketPath(tmp.path(), 2).c_str());

  std::vector<DoorEntry> doors;
  std::string error;
  ASSERT_TRUE(ListDoors(tmp.path(), ::getuid(), &doors, &error)) << error;
  // ASSERT, because the lines below index the vector: node 1 at 0, the dead socket of node 2 at 1,
  // node 3 at 2.
  ASSERT_EQ(doors.size(), 3u);
  EXPECT_EQ(DescribeDoor(doors[0], platform::Charset::kUtf8, 5000),
            "node 1: Hans Müller, other; no console attached");
  // The listing names the process that holds the node.
  EXPECT_EQ(
      DescribeListedDoor(doors[0], platform::Charset::kUtf8, 5000),
      "node 1: Hans Müller, other; no console attached; door pid " + std::to_string(::getpid()));
  // Node 2 did not answer, so no pid is added and both lines are equal.
  EXPECT_EQ(DescribeListedDoor(doors[1], platform::Charset::kUtf8, 5000),
            DescribeDoor(doors[1], platform::Charset::kUtf8, 5000));
  EXPECT_EQ(DescribeDoor(doors[1], platform::Charset::kUtf8, 5000),
            "node 2: nothing answers (a socket left by a door that ended)");
  // A CP437 terminal shows the letters 0x80-0x9F as plain look-alikes.
  const std::string paging = DescribeDoor(doors[2], platform::Charset::kCp437, 1000 + 150);
  // Between the two parts checked stands a local clock time, which varies with the time zone. From
  // 1000 to 1150 is 150 seconds, shown as 2 min.
  EXPECT_TRUE(paging.starts_with("node 3: Hans Muller, paging since ")) << paging;
  EXPECT_TRUE(paging.ends_with(" (2 min): \"Frage ?[2J\"; console attached")) << paging;
}

TEST(ConsoleWait, ADoorThatStartsLaterAndThenPagesIsFound) {
  testing_support::TempDir tmp;
  FakeDoor busy(tmp.path(), 1);
  ConsoleStatus attached = busy.status();
  attached.state = ConsoleStatus::State::kPaging;
  attached.attached = true;  // paging, but a console is on it already
  busy.Set(attached);

  std::atomic<int> found{0};
  ConsoleStatus got;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string error;
  std::thread waiter([&] { found = WaitForPage(tmp.path(), ::getuid(), 0, out[1], &got, &error); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  FakeDoor later(tmp.path(), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a rescan has seen it
  // Neither door may end the wait yet: node 1 pages but has a console, node 4 is there but does
  // not page.
  EXPECT_EQ(found, 0);
  ConsoleStatus s = later.status();
  s.state = ConsoleStatus::State::kPaging;
  s.reason = "Hilfe";
  later.Set(s);
  // The waiter fills got, a plain struct without a lock, so it is read only after the join.
  waiter.join();
  EXPECT_EQ(found, 4);
  EXPECT_EQ(got.reason, "Hilfe");
  char buf[4096];
  const ssize_t n = ::read(out[0], buf, sizeof buf);
  const std::string said(buf, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_NE(said.find("watching node 1:"), std::string::npos) << said;
  EXPECT_NE(said.find("watching node 4:"), std::string::npos) << said;
  ::close(out[0]);
  ::close(out[1]);
}

}  // namespace
}  // namespace console
