// The node list on a real console directory with scripted door connections
// (handles it never looks into) and the fake clock: when it looks again,
// what a watch's lines and its loss make of the JSON, and that a node gone
// drops its connection.
#include "door/web/node_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "door/attach/console_dir.h"
#include "platform/fake_clock.h"
#include "testing/temp_dir.h"

namespace web {
namespace {

lws* Handle(int n) { return reinterpret_cast<lws*>(static_cast<uintptr_t>(0x1000 + n)); }

struct Rig {
  testing_support::TempDir dir;
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  std::set<int> refusing;  // nodes whose socket cannot be reached
  std::vector<std::string> hellos;
  std::set<lws*> open, dropped;
  int opened = 0;
  NodeList list{dir.path(), clock,
                [this](int node, const std::string& hello, std::string* error) -> lws* {
                  hellos.push_back(hello);
                  if (refusing.count(node)) {
                    *error = "nothing answers";
                    return nullptr;
                  }
                  lws* h = Handle(++opened);
                  open.insert(h);
                  return h;
                },
                [this](lws* door) {
                  open.erase(door);
                  dropped.insert(door);
                }};
  void Socket(int node) const { testing_support::WriteFileBytes(Path(node), ""); }
  void Gone(int node) const { std::remove(Path(node).c_str()); }
  std::string Path(int node) const { return kit::ConsoleSocketPath(dir.path(), node); }
};

kit::ConsoleStatus Chat(int node) {
  kit::ConsoleStatus s;
  s.node = node;
  s.state = kit::ConsoleStatus::State::kChat;
  s.since = 1700000000;
  s.caller = "J\x94rg \x1b[2J\"";
  return s;
}

TEST(NodeList, LooksAgainEverySecondAndSoonAfterADoorClosedItsWatch) {
  Rig r;
  EXPECT_EQ(r.list.json(), "{\"nodes\":[]}");
  EXPECT_EQ(r.list.MsUntilRescan(), 0);
  r.Socket(1);
  r.refusing.insert(2);
  r.Socket(2);
  EXPECT_TRUE(r.list.RescanIfDue());
  EXPECT_EQ(r.hellos, std::vector<std::string>(2, "KONVERSO-CONSOLE 1 watch utf8 80x25\n"));
  EXPECT_EQ(r.list.json(),
            "{\"nodes\":[{\"node\":1,\"problem\":\"no answer yet\"},"
            "{\"node\":2,\"problem\":\"nothing answers\"}]}");
  EXPECT_EQ(r.list.MsUntilRescan(), NodeList::kRescanMs);

  // Until the second has passed, nothing is looked at.
  r.refusing.clear();
  r.clock.Advance(NodeList::kRescanMs - 1);
  EXPECT_FALSE(r.list.RescanIfDue());
  EXPECT_EQ(r.hellos.size(), 2u);
  r.clock.Advance(1);
  EXPECT_TRUE(r.list.RescanIfDue());  // node 2 tried again; node 1's watch stays
  EXPECT_EQ(r.hellos.size(), 3u);
  EXPECT_EQ(r.open.size(), 2u);

  // A door that closes its watch is tried again soon.
  EXPECT_TRUE(r.list.Closed(Handle(1)));
  EXPECT_FALSE(r.list.Holds(Handle(1)));
  EXPECT_NE(r.list.json().find("the door closed the connection"), std::string::npos);
  EXPECT_EQ(r.list.MsUntilRescan(), NodeList::kRetryMs);
  r.clock.Advance(NodeList::kRetryMs);
  r.list.RescanIfDue();
  EXPECT_EQ(r.hellos.size(), 4u);
  EXPECT_EQ(r.list.MsUntilRescan(), NodeList::kRescanMs);
  EXPECT_TRUE(r.dropped.empty()) << "a closed connection is not dropped again";
}

TEST(NodeList, StatusLinesBecomeTheListAndANodeGoneDropsItsWatch) {
  Rig r;
  r.Socket(3);
  r.list.RescanIfDue();
  lws* door = Handle(1);
  const std::string line = kit::FormatStatus(Chat(3));
  // Split anywhere: the list changes once the line is whole.
  EXPECT_FALSE(r.list.Receive(door, line.substr(0, 10)));
  EXPECT_TRUE(r.list.Receive(door, line.substr(10)));
  EXPECT_FALSE(r.list.Receive(door, line));  // the same again is no change
  // The caller's name in UTF-8 with its controls made harmless, as JSON.
  EXPECT_EQ(
      r.list.json(),
      "{\"nodes\":[{\"node\":3,\"state\":\"chat\",\"since\":1700000000,\"attached\":false,"
      "\"caller\":\"J\xC3\xB6rg ?[2J\\\"\",\"reason\":\"\",\"typist\":\"\",\"watchers\":0}]}");
  EXPECT_FALSE(r.list.Receive(Handle(99), line)) << "no watch of ours";

  r.Gone(3);
  r.clock.Advance(NodeList::kRescanMs);
  EXPECT_TRUE(r.list.RescanIfDue());
  EXPECT_EQ(r.list.json(), "{\"nodes\":[]}");
  EXPECT_EQ(r.dropped, std::set<lws*>{door});
  EXPECT_FALSE(r.list.Holds(door));
  EXPECT_FALSE(r.list.Receive(door, line));
}

TEST(NodeList, ARefusalIsTheNodesProblem) {
  Rig r;
  r.Socket(1);
  r.list.RescanIfDue();
  EXPECT_TRUE(r.list.Receive(Handle(1), kit::FormatRefusal("you, nobody, may not")));
  EXPECT_EQ(r.list.json(),
            "{\"nodes\":[{\"node\":1,\"problem\":\"refused: you, nobody, may not\"}]}");
}

// Out of descriptors in a flood, opendir fails: the list stays as it was,
// marked stale, and is itself again once the directory reads.
TEST(NodeList, ADirectoryThatCannotBeReadKeepsTheLastListMarkedStale) {
  Rig r;
  r.Socket(1);
  r.list.RescanIfDue();
  ASSERT_TRUE(r.list.Receive(Handle(1), kit::FormatStatus(Chat(1))));
  const std::string fresh = r.list.json();
  // The directory's place taken by a file: opendir fails (ENOTDIR).
  const std::string away = r.dir.path() + ".away";
  std::filesystem::rename(r.dir.path(), away);
  testing_support::WriteFileBytes(r.dir.path(), "");
  r.clock.Advance(NodeList::kRescanMs);
  EXPECT_TRUE(r.list.RescanIfDue());
  const std::string stale = r.list.json();
  std::filesystem::remove(r.dir.path());
  std::filesystem::rename(away, r.dir.path());
  EXPECT_EQ(stale.substr(0, fresh.size() - 1), fresh.substr(0, fresh.size() - 1)) << stale;
  EXPECT_NE(stale.find(",\"stale\":\"the console directory " + r.dir.path() +
                       " cannot be read: Not a directory; the list is the last one read\"}"),
            std::string::npos)
      << stale;
  EXPECT_TRUE(r.dropped.empty()) << "no watch dropped";

  r.clock.Advance(NodeList::kRescanMs);
  EXPECT_TRUE(r.list.RescanIfDue());
  EXPECT_EQ(r.list.json(), fresh);
}

}  // namespace
}  // namespace web
