// Each node's status with the built door: the file read at every step of a
// call, the guide's MQTT recipe against a real mosquitto broker, and a
// status command that hangs while the chat goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "door/testing/door_home.h"
#include "door/testing/paging_home.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::CfgLine;
using testing_support::ChatTemplateFile;
using testing_support::CrLfLines;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WriteFileBytes;
using Clock = std::chrono::steady_clock;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

// A program directory, the caller Test Caller on node 1, and more of RADU.INI.
void WriteHome(const TempDir& home, const std::string& ini) {
  WriteFileBytes(home.File("DOOR32.SYS"), CrLfLines({"0", "-1", "38400", "Test BBS", "1",
                                                     "Test Caller", "tc", "100", "60", "1", "1"}));
  testing_support::WritePagingHome(
      home, "0\r\n0\r\n0\r\n",
      "[bbs]\nsystem_log = SYSTEM.LOG\n[paging]\nmode = always\npage_time = 60\n"
      "[caller]\ncharset = utf8\ninactivity = 0\n" +
          ini);
}

struct Door {
  Door(const std::string& args, const std::string& ini) {
    WriteHome(home, ini);
    const std::string port = std::to_string(testing_support::FreeLocalPort());
    sysop = std::make_unique<TmuxSession>(kDoor + " " + args + " --home " + home.path() +
                                              " --dropfile " + home.File("DOOR32.SYS") +
                                              " --listen 127.0.0.1:" + port,
                                          home.path(), 80, 27);
    EXPECT_TRUE(sysop->WaitFor("Waiting for a caller"));
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + port, home.path(), 80, 25);
  }
  std::string Status() { return ReadFileBytes(home.File("node1.json")); }
  // Waits until the status file holds `text`.
  bool StatusHas(const std::string& text) {
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      if (Status().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir home;
  std::unique_ptr<TmuxSession> sysop;
  std::unique_ptr<TmuxSession> caller;
};

// konverso --console --json: its exit status, stdout in *out and stderr in
// *err.
int ConsoleJson(const std::string& home, std::string* out, std::string* err) {
  TempDir capture;
  const std::string command = kDoor + " --console --json --home " + home + " >" +
                              capture.File("out") + " 2>" + capture.File("err");
  const int rc = std::system(command.c_str());
  *out = ReadFileBytes(capture.File("out"));
  *err = ReadFileBytes(capture.File("err"));
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Every node's file, in the order of the nodes, as one array a program reads;
// what is no node's status is left out and named.
TEST(ConsoleJson, PrintsEveryNodesFileAsOneArray) {
  TempDir home;
  WriteHome(home, "[status]\ndir = status\n");
  const std::string dir = home.File("status");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string two =
      R"j({"node":2,"state":"chat","since":1,"caller":"B","reason":"","consoles":2,"typist":"root (uid 0)"})j";
  const std::string ten =
      R"j({"node":10,"state":"ended","since":2,"caller":"A","reason":"","consoles":0,"typist":""})j";
  WriteFileBytes(dir + "/node10.json", ten + "\n");
  WriteFileBytes(dir + "/node2.json", two + "\n");
  WriteFileBytes(dir + "/node3.json", "{\"node\":3,");    // cut short
  WriteFileBytes(dir + "/node4.json", "{\"node\":5}\n");  // another node's
  WriteFileBytes(dir + "/nodes.json", "[]\n");            // no node's name
  WriteFileBytes(dir + "/node7.json.tmp", "{\"node\":7}\n");
  std::string out, err;
  EXPECT_EQ(ConsoleJson(home.path(), &out, &err), 0) << err;
  EXPECT_EQ(out, "[" + two + "," + ten + "]\n");
  EXPECT_NE(err.find(dir + "/node3.json is no node status; it is left out"), std::string::npos)
      << err;
  EXPECT_NE(err.find(dir + "/node4.json is no node status"), std::string::npos) << err;
  EXPECT_EQ(err.find("nodes.json"), std::string::npos) << err;

  // No directory: a message and nothing on stdout a program could take.
  WriteHome(home, "[status]\ndir = status.gone\n");
  EXPECT_EQ(ConsoleJson(home.path(), &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("cannot read the status directory " + home.File("status.gone/")),
            std::string::npos)
      << err;
}

// Where each of `texts` is found in `all`, in this order; false when one is not.
bool InOrder(const std::string& all, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    at = all.find(t, at);
    if (at == std::string::npos) return false;
    at += t.size();
  }
  return true;
}

std::string Json(const std::string& state) { return "\"state\":\"" + state + "\",\"since\":"; }

TEST(NodeStatusEndToEnd, TheFileFollowsACallThroughEveryState) {
  TempDir out;
  Door door("", "[status]\ncommand = sh -c 'cat >> " + out.File("heard") + "'\n");
  TmuxSession& caller = *door.caller;
  TmuxSession& sysop = *door.sysop;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  ASSERT_TRUE(door.StatusHas("\"state\":\"waiting\""));
  EXPECT_NE(door.Status().find(
                "\"caller\":\"Test Caller\",\"reason\":\"\",\"consoles\":0,\"typist\":\"\"}\n"),
            std::string::npos)
      << door.Status();

  caller.TypeText("Frage zum Upload");
  caller.SendKey("Enter");
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat"));
  ASSERT_TRUE(door.StatusHas("\"state\":\"paging\""));
  EXPECT_NE(door.Status().find("\"reason\":\"Frage zum Upload\""), std::string::npos);

  sysop.TypeText("c");
  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(door.StatusHas("\"state\":\"chat\""));
  EXPECT_NE(door.Status().find("\"reason\":\"\""), std::string::npos);

  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  EXPECT_NE(door.Status().find("\"state\":\"ended\""), std::string::npos) << door.Status();
  // The command heard each change, one whole line each.
  const std::string heard = ReadFileBytes(out.File("heard"));
  EXPECT_TRUE(InOrder(heard, {Json("waiting"), "\n", Json("paging"), "Frage zum Upload", "\n",
                              Json("chat"), "\n", Json("ended"), "\n"}))
      << heard;
  EXPECT_TRUE(heard.starts_with("{\"node\":1,")) << heard;
}

// A program of the test's (sh -c `command`), ended with SIGTERM when the
// test is done: a broker in a tmux pane would outlive it (SIGHUP only
// makes mosquitto read its configuration again).
class Program {
 public:
  explicit Program(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", ("exec " + command + " 2>/dev/null").c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    testing_support::WaitChild(pid_, std::chrono::seconds(5));
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  pid_t pid_ = -1;
};

// The guide's recipe as it stands there, pointed at a broker of the test's.
std::string GuideRecipe(int port) {
  const std::string guide =
      ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/docs/sysop-guide.md");
  const size_t at = guide.find("command = sh -c 'exec mosquitto_pub");
  if (at == std::string::npos) return "";
  std::string line = guide.substr(at, guide.find('\n', at) - at);
  const std::string host = "-h localhost";
  const size_t h = line.find(host);
  if (h == std::string::npos) return "";
  return line.replace(h, host.size(), "-h 127.0.0.1 -p " + std::to_string(port));
}

TEST(NodeStatusEndToEnd, TheGuidesRecipePublishesEachChangeToMqtt) {
  TempDir out;
  const int port = testing_support::FreeLocalPort();
  const std::string recipe = GuideRecipe(port);
  ASSERT_FALSE(recipe.empty()) << "the guide has no mosquitto_pub recipe";
  const std::string p = std::to_string(port);
  const std::string got = out.File("got");
  Program broker("mosquitto -p " + p);
  const std::string probe = "mosquitto_pub -h 127.0.0.1 -p " + p + " -t bbs/probe -m hello";
  // The broker takes clients once a probe can be published.
  bool up = false;
  for (const auto until = Clock::now() + std::chrono::seconds(10); !up && Clock::now() < until;) {
    up = std::system((probe + " 2>/dev/null").c_str()) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up);
  Program sub("mosquitto_sub -h 127.0.0.1 -p " + p + " -v -t 'bbs/#' > " + got);
  // Subscribed once a probe comes through.
  bool subscribed = false;
  for (const auto until = Clock::now() + std::chrono::seconds(10);
       !subscribed && Clock::now() < until;) {
    std::system((probe + " 2>/dev/null").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    subscribed = ReadFileBytes(got).find("bbs/probe hello") != std::string::npos;
  }
  ASSERT_TRUE(subscribed);

  Door door("D", "[status]\n" + recipe + "\n");
  ASSERT_TRUE(door.caller->WaitFor("Chatfenster"));
  door.sysop->SendKey("Escape");
  EXPECT_EQ(door.sysop->WaitExit(0, std::chrono::seconds(15)), 0);
  std::string messages;
  for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    messages = ReadFileBytes(got);
    if (messages.find(Json("ended")) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(InOrder(messages, {"bbs/node/1/status {\"node\":1," + Json("waiting"), "\n",
                                 "bbs/node/1/status {\"node\":1," + Json("chat"), "\n",
                                 "bbs/node/1/status {\"node\":1," + Json("ended")}))
      << messages;
  EXPECT_EQ(door.Status().find("Status command"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(door.home.File("SYSTEM.LOG")).find("Status command"), std::string::npos);
}

TEST(NodeStatusEndToEnd, AHangingStatusCommandIsEndedAndNeverHoldsUpTheChat) {
  Door door("D", "[status]\ncommand = sleep 1000\ntimeout = 1\n");
  TmuxSession& caller = *door.caller;
  TmuxSession& sysop = *door.sysop;
  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(door.StatusHas("\"state\":\"chat\""));
  // The command hangs from the first status on; the chat goes on as ever.
  for (const std::string word : {"eins", "zwei", "drei"}) {
    caller.TypeText(word + " ");
    ASSERT_TRUE(sysop.WaitFor(word));
    sysop.TypeText(word + "! ");
    ASSERT_TRUE(caller.WaitFor(word + "!"));
  }
  const std::string log_line = "Status command: sleep still ran after 1 second and was ended.";
  bool ended = false;
  for (const auto until = Clock::now() + std::chrono::seconds(15);
       !ended && Clock::now() < until;) {
    ended = ReadFileBytes(door.home.File("SYSTEM.LOG")).find(log_line) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
  caller.TypeText("vier ");
  ASSERT_TRUE(sysop.WaitFor("vier"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  EXPECT_NE(door.Status().find("\"state\":\"ended\""), std::string::npos);
}

}  // namespace
