// The web console beside the terminal consoles, with real programs: the
// door as a service, the real telnet client as the caller, `konverso
// --console` under tmux as a typist and as a watcher, and a headless
// Chromium on a phone's screen that watches, takes the keyboard and is
// made a watcher again; and the messages callers leave, in the browser's
// node list.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door_screens.h"
#include "web_console_support.h"

namespace {

using namespace web_console_support;  // NOLINT(google-build-using-namespace)

std::string Console(const Bbs& bbs, const std::string& args) {
  return kBin + "/konverso --console " + args + " --home " + bbs.home;
}

// A screenshot in the test's directory, and where KONVERSO_SHOTS names a
// folder, a copy there for people to look at.
void Screenshot(Browser& browser, const Bbs& bbs, const std::string& name) {
  const std::string path = bbs.work.File(name);
  ASSERT_TRUE(browser.Ok("screenshot " + path));
  if (const char* shots = std::getenv("KONVERSO_SHOTS"); shots != nullptr && *shots != '\0')
    std::filesystem::copy_file(path, std::string(shots) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One node, a typist and a watcher in terminals, and a browser that
// watches: all see the caller's screen; the browser's keys reach nobody
// while it watches; "take the keyboard" makes it the typist and the
// terminal a watcher; the terminal's Ctrl-T makes the browser a watcher
// again, and it says so. The system log has one line a change, naming
// the browser beside the user.
TEST(WebWatch, ABrowserWatchesTakesTheKeyboardAndIsMadeAWatcherAgain) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.StartWeb();
  bbs.StartDoor();
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  const passwd* pw = ::getpwuid(::getuid());
  const std::string me =
      std::string(pw != nullptr ? pw->pw_name : "?") + " (uid " + std::to_string(::getuid()) + ")";

  TmuxSession typist(Console(bbs, "1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(typist.WaitFor("Ctrl-] detaches"));
  TmuxSession watcher(Console(bbs, "1 --watch"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(watcher.WaitFor("Watching node 1: Ctrl-T takes the keyboard"));

  Browser phone(bbs.work.path());
  ASSERT_TRUE(phone.Ok("open " + bbs.url + " 412 915 1"));
  // The list says who is at the node's consoles.
  ASSERT_TRUE(phone.Ok(NodesRow(me + " types, 1 watches")));
  Screenshot(phone, bbs, "list_412x915.png");
  const std::string name = phone.Do("eval return window.konverso.browser()").substr(3);
  ASSERT_FALSE(name.empty());
  const std::string browser = me + " (browser \"" + name + "\")";
  ASSERT_TRUE(phone.Ok("click #nodes tr button.watch"));
  ASSERT_TRUE(phone.Ok("wait_text #role-text You are watching; " + me + " types."));
  ASSERT_TRUE(phone.Ok("wait_screen Enter ruft den Sysop"));
  ASSERT_TRUE(ShowScreenView(phone));

  caller.TypeText("Frage");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_screen Press C to Chat / A to Abort"));
  // A watcher's A from the key bar and its typing go nowhere: after its
  // take (on the same connection) the page still rings.
  ASSERT_TRUE(phone.Ok("click #keys #key-a"));
  ASSERT_TRUE(phone.Ok("eval window.konverso.terminal().input('zzz', true)"));
  ASSERT_TRUE(phone.Ok("click #take"));
  ASSERT_TRUE(phone.Ok("wait_text #role-text You type."));
  ASSERT_TRUE(typist.WaitFor("Watching node 1: Ctrl-T takes the keyboard"));
  ASSERT_TRUE(phone.Ok("wait_screen Press C to Chat / A to Abort"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('take').hidden"), "ok True");
  ASSERT_TRUE(phone.Ok("click #keys #key-c"));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(phone.Ok("wait_screen KONVERSO Sysop-Chat"));
  ASSERT_TRUE(phone.Ok("type moin\\r"));
  ASSERT_TRUE(caller.WaitFor("moin"));

  // The terminal takes it back: the page shows it watches and offers the take.
  typist.SendKey("C-t");
  ASSERT_TRUE(phone.Ok("wait_text #role-text You are watching; " + me + " types."));
  EXPECT_EQ(phone.Do("eval return document.getElementById('take').hidden"), "ok False");
  ASSERT_TRUE(phone.Ok("eval window.konverso.terminal().input('qqq\\r', true)"));
  ASSERT_TRUE(phone.Ok("click #keys #key-esc"));  // would end the chat
  typist.TypeText("servus");
  typist.SendKey("Enter");
  caller.TypeText("hallo");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("hallo"));
  ASSERT_TRUE(caller.WaitFor("servus"));
  ASSERT_TRUE(phone.Ok("wait_screen hallo"));
  EXPECT_TRUE(SameAsCaller(phone, caller));
  ASSERT_TRUE(watcher.WaitFor("hallo"));
  // The terminals' screens are the caller's too, row by row with colours.
  EXPECT_TRUE(door_screens::SameScreens(caller, typist));
  EXPECT_TRUE(door_screens::SameScreens(caller, watcher));
  Screenshot(phone, bbs, "watcher_412x915.png");
  for (const std::string& row : caller.Capture()) {
    EXPECT_EQ(row.find("zzz"), std::string::npos) << row;
    EXPECT_EQ(row.find("qqq"), std::string::npos) << row;
  }

  ASSERT_TRUE(phone.Ok("click #detach"));
  ASSERT_TRUE(phone.Ok("wait_text #state detached"));
  typist.SendKey("Escape");
  EXPECT_EQ(bbs.door->Wait(std::chrono::seconds(15)), 0);
  const std::string log = ReadFileBytes(bbs.home + "/CHAT.LOG");
  EXPECT_NE(log.find("S: moin\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("S: servus\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("zzz"), std::string::npos) << log;
  EXPECT_EQ(log.find("qqq"), std::string::npos) << log;

  const std::string system_log = ReadFileBytes(bbs.home + "/SYSTEM.LOG");
  const std::vector<std::string> lines = {
      "Console: " + me + " attached and types.",
      "Console: " + me + " attached and watches.",
      "Console: " + browser + " attached and watches.",
      "Console: " + browser + " took the keyboard; " + me + " watches.",
      "Console: " + me + " took the keyboard; " + browser + " watches.",
      "Console: " + browser + " detached and watches no more.",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    at = system_log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << system_log;
    EXPECT_EQ(Count(system_log, line), 1u) << line;
  }
  // Every change the browser made or met is one line that names it.
  EXPECT_EQ(Count(system_log, browser), 4u) << system_log;
}

// A browser on a phone watches a chat in the chat view: the caller's and
// the typist's words appear there as "speaker: text" lines as they are
// typed, while its input line and the buttons that send keys are off
// (its keys would reach nobody); after "Take the keyboard" its input line
// types into the chat, and the terminal goes on watching.
TEST(WebWatch, APhoneWatchesAChatInTheChatViewAndTakesTheKeyboardThere) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.StartWeb();
  bbs.StartDoor();
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  TmuxSession typist(Console(bbs, "1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(typist.WaitFor("Ctrl-] detaches"));

  Browser phone(bbs.work.path());
  ASSERT_TRUE(phone.Ok("open " + bbs.url + " 412 915 1"));
  ASSERT_TRUE(phone.Ok(NodesRow("Erika Muster")));
  ASSERT_TRUE(phone.Ok("click #nodes tr button.watch"));
  ASSERT_TRUE(phone.Ok("wait_text #role-text You are watching;"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");
  // Off while it watches, and it says why; detaching stays.
  ASSERT_TRUE(phone.Ok("wait_js return document.getElementById('chat-input').disabled"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-input').placeholder"),
            "ok You are watching: take the keyboard to type");
  EXPECT_EQ(phone.Do("eval return [...document.querySelectorAll('#chat-buttons button')]"
                     ".filter((b) => !b.disabled).map((b) => b.id).join(' ')"),
            "ok chat-detach");
  EXPECT_EQ(phone.Do("eval return document.getElementById('take').hidden"), "ok False");

  caller.TypeText("Frage");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster pages the sysop: Frage"));
  ASSERT_TRUE(typist.WaitFor("Press C to Chat"));
  typist.TypeText("c");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log The chat begins."));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));

  // Both sides' letters as they are typed, the lines once they end.
  caller.TypeText("Hal");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Hal"));
  caller.TypeText("lo");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo"));
  typist.TypeText("ser");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Sysop: ser"));
  typist.TypeText("vus");
  typist.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Sysop: servus"));
  Screenshot(phone, bbs, "watcher_chat_412x915.png");

  // Taken: the input line is on and types into the chat.
  ASSERT_TRUE(phone.Ok("click #take"));
  ASSERT_TRUE(phone.Ok("wait_text #role-text You type."));
  ASSERT_TRUE(typist.WaitFor("Watching node 1: Ctrl-T takes the keyboard"));
  ASSERT_TRUE(phone.Ok("wait_js return !document.getElementById('chat-input').disabled"));
  EXPECT_EQ(phone.Do("eval return [...document.querySelectorAll('#chat-buttons button')]"
                     ".filter((b) => b.disabled).length"),
            "ok 0");
  ASSERT_TRUE(phone.Ok("click #chat-input"));
  ASSERT_TRUE(TypeInChatView(phone, "Sysop", "moin Erika"));
  ASSERT_TRUE(caller.WaitFor("moin Erika"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Sysop: moin Erika"));
  // The caller's answer reaches the phone and the terminal that watches.
  caller.TypeText("tschuess");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: tschuess"));
  ASSERT_TRUE(typist.WaitFor("tschuess"));
  Screenshot(phone, bbs, "watcher_took_412x915.png");
  const std::string ax = phone.Do("ax_log");
  EXPECT_NE(ax.find("\"Erika Muster: Hallo\", \"Sysop: servus\", \"Sysop: moin Erika\", "
                    "\"Erika Muster: tschuess\""),
            std::string::npos)
      << ax;

  ASSERT_TRUE(phone.Ok("click #chat-end"));
  ASSERT_TRUE(phone.Ok("click #chat-end-yes"));
  EXPECT_EQ(bbs.door->Wait(std::chrono::seconds(15)), 0);
  const std::string log = ReadFileBytes(bbs.home + "/CHAT.LOG");
  EXPECT_NE(log.find("S: servus\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("S: moin Erika\r\n"), std::string::npos) << log;
}

// A caller leaves a message nobody answered; the browser's list shows it,
// every byte the caller typed as text; "mark read" keeps it read across a
// restart of the web console.
TEST(WebWatch, AMessageLeftByACallerShowsInTheListAsTextUntilMarkedRead) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.AddSettings("[paging]\nmessage = on\npage_time = 2\n");
  bbs.StartWeb();
  bbs.StartDoor();
  Browser phone(bbs.work.path());
  ASSERT_TRUE(phone.Ok("open " + bbs.url + " 412 915 1"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  ASSERT_TRUE(phone.Ok(NodesRow("Erika Muster")));
  caller.TypeText("Hilfe");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Du kannst ihm eine Nachricht hinterlassen"));
  caller.TypeText("Ruf an <b>fett</b><img src=x onerror=alert(1)>");
  caller.SendKey("Enter");
  for (const char* key : {"C-a", "C-g", "C-k"}) caller.SendKey(key);
  caller.TypeText("[31mrot");
  ASSERT_TRUE(caller.WaitFor("\u263A\u2022\u2642[31mrot"));
  caller.SendKey("Enter");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Deine Nachricht wurde"));

  ASSERT_TRUE(phone.Ok("wait_text #message-list Erika Muster"));
  ASSERT_TRUE(phone.Ok("wait_text #message-list node 1"));
  EXPECT_EQ(phone.Do("eval return JSON.stringify([...document.querySelectorAll("
                     "'#message-list .reason, #message-list .text')].map((e) => e.textContent))"),
            "ok [\"Hilfe\",\"Ruf an <b>fett</b><img src=x onerror=alert(1)>\","
            "\"\u263A\u2022\u2642[31mrot\"]");
  // Text, not markup; and no byte that could act as a control.
  EXPECT_EQ(phone.Do("eval return document.querySelectorAll('#message-list b, #message-list img')"
                     ".length"),
            "ok 0");
  EXPECT_EQ(phone.Do("eval return /[\\x00-\\x1f\\x7f]/.test("
                     "document.getElementById('message-list').textContent)"),
            "ok False");
  Screenshot(phone, bbs, "messages_412x915.png");

  ASSERT_TRUE(phone.Ok("click #mark-read"));
  ASSERT_TRUE(phone.Ok("wait_js return document.getElementById('messages').hidden"));
  struct stat st;
  ASSERT_EQ(::stat((bbs.console + "/messages.read").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Read stays read when the web console starts again.
  bbs.web.reset();
  bbs.StartWeb();
  Browser again(bbs.work.path());
  ASSERT_TRUE(again.Ok("open " + bbs.url + " 412 915 1"));
  ASSERT_TRUE(
      again.Ok("wait_js return konversoMessages.received() > 0 && "
               "document.getElementById('messages').hidden"));
  EXPECT_NE(ReadFileBytes(bbs.home + "/MESSAGES.TXT").find("CALLER Erika Muster"),
            std::string::npos);
}

}  // namespace
