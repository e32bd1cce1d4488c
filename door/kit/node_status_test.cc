#include "door/kit/node_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

NodeStatus Status(NodeStatus::State state, std::string reason = "") {
  NodeStatus s;
  s.state = state;
  s.node = 3;
  s.since = 1767531922;
  s.caller = "J\x81rgen\x1b[2J";
  s.reason = std::move(reason);
  return s;
}

TEST(NodeStatus, TheFilesOneLine) {
  EXPECT_EQ(NodeStatusJson(Status(NodeStatus::State::kPaging, "Frage \"1\"\\")),
            "{\"node\":3,\"state\":\"paging\",\"since\":1767531922,"
            "\"caller\":\"J\u00FCrgen\u2190[2J\",\"reason\":\"Frage "
            "\\\"1\\\"\\\\\",\"consoles\":0,\"typist\":\"\"}");
  EXPECT_EQ(NodeStatusPath("/srv/bbs/", 12), "/srv/bbs/node12.json");
}

// Waits until `done` or a few seconds passed, reaping on the way.
template <typename F>
std::vector<std::string> Settle(NodeStatusKeeper& keeper, F done) {
  std::vector<std::string> lines;
  for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    for (std::string& l : keeper.Timers()) lines.push_back(l);
    if (done(lines)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

TEST(NodeStatus, EachChangeIsWrittenAndHeardOnceAndNeverTwoCommandsAtOnce) {
  TempDir dir;
  const std::string out = dir.File("heard");
  NodeStatusKeeper keeper;
  // A slow command, and a mark that says whether another ran meanwhile.
  keeper.Configure(dir.path() + "/", 3,
                   "sh -c 'mkdir " + dir.File("busy") + " || echo TWO >> " + out + "; cat >> " +
                       out + "; printf \"%s\\n\" \"$KONVERSO_STATE\" >> " + out +
                       "; sleep 0.2; rmdir " + dir.File("busy") + "'",
                   10);
  const std::string path = dir.File("node3.json");
  EXPECT_TRUE(keeper.Update(Status(NodeStatus::State::kWaiting)).empty());
  EXPECT_EQ(ReadFileBytes(path), NodeStatusJson(Status(NodeStatus::State::kWaiting)) + "\n");
  // The same again, at another time: nothing to tell.
  NodeStatus later = Status(NodeStatus::State::kWaiting);
  later.since += 5;
  keeper.Update(later);
  // Three changes while the first command still runs: the file follows each,
  // the command hears the newest once it is free.
  for (NodeStatus::State s :
       {NodeStatus::State::kPaging, NodeStatus::State::kWaiting, NodeStatus::State::kChat}) {
    keeper.Update(Status(s, s == NodeStatus::State::kPaging ? "Hilfe" : ""));
    EXPECT_EQ(ReadFileBytes(path),
              NodeStatusJson(Status(s, s == NodeStatus::State::kPaging ? "Hilfe" : "")) + "\n");
  }
  Settle(keeper, [&](const auto&) { return keeper.MsUntilNext() < 0; });
  EXPECT_EQ(ReadFileBytes(out), NodeStatusJson(Status(NodeStatus::State::kWaiting)) +
                                    "\nwaiting\n" +
                                    NodeStatusJson(Status(NodeStatus::State::kChat)) + "\nchat\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(NodeStatus, AHangingCommandIsEndedAfterItsTimeAndHoldsNothingUp) {
  TempDir dir;
  NodeStatusKeeper keeper;
  keeper.Configure(dir.path() + "/", 1, "sleep 1000", 1);
  const auto start = Clock::now();
  keeper.Update(Status(NodeStatus::State::kWaiting));
  keeper.Update(Status(NodeStatus::State::kChat));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_NE(ReadFileBytes(dir.File("node1.json")).find("\"chat\""), std::string::npos);
  // Ended after its second; the newest status runs it once more.
  const std::vector<std::string> lines =
      Settle(keeper, [](const std::vector<std::string>& so_far) { return so_far.size() >= 2; });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Status command: sleep still ran after 1 second and was ended.");
  EXPECT_EQ(lines[1], lines[0]);
  // The end: the last status is written at once and what runs is ended.
  const auto finish = Clock::now();
  keeper.Finish(Status(NodeStatus::State::kEnded), 300);
  EXPECT_LT(Clock::now() - finish, std::chrono::seconds(2));
  EXPECT_NE(ReadFileBytes(dir.File("node1.json")).find("\"ended\""), std::string::npos);
  EXPECT_EQ(keeper.MsUntilNext(), -1);
}

TEST(NodeStatus, AFileThatCannotBeWrittenIsSaidOnce) {
  TempDir dir;
  NodeStatusKeeper keeper;
  keeper.Configure(dir.path() + "/missing/", 1, "", 1);
  const std::vector<std::string> first = keeper.Update(Status(NodeStatus::State::kWaiting));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("Status: ")) << first[0];
  EXPECT_TRUE(keeper.Update(Status(NodeStatus::State::kChat)).empty());
}

}  // namespace
}  // namespace kit
