// Paging the sysop with the built door: the door listening in one tmux
// session (the sysop's console), the caller on the real telnet client in
// another; what each side sees and the files left behind.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/testing/door_home.h"
#include "door/testing/paging_home.h"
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

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";
// Seed for CHAT.STA: a run that reaches the chat must turn it into 5, 55, 3, while an unanswered
// page must leave it byte for byte as it is.
const std::string kCounters = "5\r\n50\r\n2\r\n";

// A program directory the door runs in; the page time in seconds and more
// of RADU.INI's [paging].
void WriteHome(const TempDir& home, int page_time, const std::string& paging = "") {
  testing_support::WritePagingHome(home, kCounters,
                                   "[bbs]\nsystem_log = SYSTEM.LOG\n[paging]\nmode = always\n"
                                   "page_time = " +
                                       std::to_string(page_time) + "\n" + paging +
                                       "[caller]\ncharset = utf8\ninactivity = 0\n");
}

// Looks at the screen once, without waiting, and finds only text that lies within one row. To
// prove that something is absent, call it after a WaitFor has shown that the screen has got that
// far.
bool Shows(TmuxSession& tmux, const std::string& text) {
  for (const std::string& row : tmux.Capture()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// What a command of the built door prints (stdout and stderr) for the
// program directory `dir`, and its exit code.
std::string KonversoIn(const std::string& dir, const std::string& args, int* exit_code = nullptr) {
  std::string out;
  FILE* p = ::popen((kDoor + " " + args + " --home " + dir + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The door waiting for its caller, and the caller connected to it.
struct Call {
  // `texts`: TEXTS.LNG, named by RADU.INI's [texts] file, when not empty;
  // `emulation`: DOOR32.SYS's (0 plain text, 1 ANSI).
  explicit Call(int page_time, const std::string& paging = "", const std::string& texts = "",
                const std::string& emulation = "1") {
    WriteHome(home, page_time, paging + (texts.empty() ? "" : "[texts]\nfile = TEXTS.LNG\n"));
    if (!texts.empty()) WriteFileBytes(home.File("TEXTS.LNG"), texts);
    Start(home.path(), 1, 60, emulation);
  }
  // Another call into the program directory of `first`, on `node`, by the
  // same caller with `minutes` left (the BBS's DOOR32.SYS).
  Call(const Call& first, int node, int minutes) { Start(first.home.path(), node, minutes); }

  void Start(const std::string& program_dir, int node = 1, int minutes = 60,
             const std::string& emulation = "1") {
    dir = program_dir;
    const std::string drop = home.File("DOOR32.SYS");
    WriteFileBytes(drop, CrLfLines({"0", "-1", "38400", "Test BBS", "1", "Test Caller", "tc", "100",
                                    std::to_string(minutes), emulation, std::to_string(node)}));
    const std::string port = std::to_string(testing_support::FreeLocalPort());
    sysop = std::make_unique<TmuxSession>(
        kDoor + " --home " + dir + " --dropfile " + drop + " --listen 127.0.0.1:" + port, dir, 80,
        27);
    EXPECT_TRUE(sysop->WaitFor("Waiting for a caller"));
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + port, home.path(), 80, 25);
  }
  std::string SystemLog() { return ReadFileBytes(dir + "/SYSTEM.LOG"); }
  std::string Konverso(const std::string& args) { return KonversoIn(dir, args); }

  TempDir home;     // the program directory, or only the drop file's
  std::string dir;  // the program directory
  std::unique_ptr<TmuxSession> sysop;
  std::unique_ptr<TmuxSession> caller;
};

TEST(PagingEndToEnd, TheSysopAnswersAndTheChatStarts) {
  Call call(30);
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  ASSERT_TRUE(sysop.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Frage zum Upload");
  caller.SendKey("Enter");

  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop, Leertaste zum abbruch"));
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  // Tested only now that the sysop's screen has the prompt; any earlier, its absence on the
  // caller's side would prove nothing.
  EXPECT_FALSE(Shows(caller, "Press C to Chat"));
  sysop.TypeText("c");

  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(sysop.WaitFor("Chatfenster"));
  sysop.TypeText("hallo");
  // No Enter has been sent, so the caller must see the text while the line is still being typed.
  ASSERT_TRUE(caller.WaitFor("hallo"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  // Read after the door has exited, since its exit lines are among those expected.
  const std::string log = call.SystemLog();
  // The log holds the frame character as the single CP437 byte B3, although the caller's charset
  // is utf8. The blank after it also ends the hex escape.
  EXPECT_NE(log.find("\xB3 KONVERSO: Pagegrund : Frage zum Upload\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xB3 KONVERSO: Sysop wird gerufen !\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xB3 KONVERSO - EXiT WiTHoUT ANY ERRoRS"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(call.home.File("CHAT.STA")), "5\r\n55\r\n3\r\n");
}

// The shipped English file: the page speaks English on the caller's telnet
// and the sysop's console, the chat log keeps its format, and tallier,
// reading the same TEXTS.LNG, counts the chat and says so in English.
TEST(PagingEndToEnd, WithTheEnglishFileThePageSpeaksEnglishAndTallierStillCounts) {
  const std::string english =
      ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/examples/texts/en.lng");
  Call call(30, "", english);
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));  // PAGE.ANS is the sysop's own
  caller.TypeText("Upload question");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Calling the sysop, space bar to stop"));
  ASSERT_TRUE(sysop.WaitFor("Calling the sysop, space bar to stop"));
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  EXPECT_FALSE(Shows(caller, "Ich rufe"));
  // The kit's status line under the door's screen, its keys on F1's page
  // and the caller's record on F2's.
  ASSERT_TRUE(sysop.WaitFor("Test Caller  \u2502 Node 1  \u2502 60 min left  \u2502 Level 100"));
  ASSERT_TRUE(sysop.WaitFor(" F1-7 pages F10 hide"));
  sysop.SendKey("F7");
  ASSERT_TRUE(sysop.WaitFor(" Paging always  \u2502 page time 30 s  \u2502 inactivity 0 s"));
  sysop.SendKey("F1");
  ASSERT_TRUE(sysop.WaitFor(" F1-7 pages F10 hide"));
  sysop.TypeText("c");
  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  sysop.TypeText("hello");
  ASSERT_TRUE(caller.WaitFor("hello"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  const std::string log = call.SystemLog();
  EXPECT_NE(log.find("\xB3 KONVERSO: Pagegrund : Upload question\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xB3 KONVERSO: Sysop wird gerufen !\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Texts:"), std::string::npos) << "the shipped file has no problem";
  const std::string chat = ReadFileBytes(call.home.File("CHAT.LOG"));
  EXPECT_NE(chat.find("Test Caller"), std::string::npos) << chat;

  WriteFileBytes(call.home.File("CHATSTAT.CFG"), "LOGFILE       CHAT.LOG\r\n");
  std::string out;
  FILE* p = ::popen(
      ("cd " + call.home.path() + " && LANG=C.UTF-8 " + KONVERSO_BINARY_DIR + "/tallier 2>&1")
          .c_str(),
      "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_NE(out.find("Callers in the table ............... 1 callers\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Chats in all ....................... 1\n"), std::string::npos) << out;
}

// The same with a caller in plain text (DOOR32.SYS says no emulation): the
// caller's own lines about the chat come from the English file too.
TEST(PagingEndToEnd, WithTheEnglishFileThePlainTextCallerReadsEnglish) {
  const std::string english =
      ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/examples/texts/en.lng");
  Call call(30, "", english, "0");
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Upload question");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Calling the sysop, space bar to stop"));
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  sysop.TypeText("c");
  ASSERT_TRUE(caller.WaitFor("The chat begins."));
  ASSERT_TRUE(caller.WaitFor("is here."));
  sysop.TypeText("hello");
  ASSERT_TRUE(caller.WaitFor(": hello"));
  sysop.SendKey("Enter");
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  ASSERT_TRUE(caller.WaitFor("The chat has ended."));
  EXPECT_FALSE(Shows(caller, "Der Chat"));
  EXPECT_FALSE(Shows(caller, "ist da."));
  const std::string chat = ReadFileBytes(call.home.File("CHAT.LOG"));
  EXPECT_NE(chat.find("S: hello\r\n"), std::string::npos) << chat;
}

TEST(PagingEndToEnd, NobodyAnswersAndTheDoorEndsAtOnce) {
  // Two seconds of paging, and no key is sent to the sysop's session, so the page runs out by
  // itself.
  Call call(2);
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Hallo?");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop"));

  ASSERT_TRUE(caller.WaitFor("Sorry, der Sysop ist momentan nicht zu erreichen"));
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  // The run ends without its closing steps: no exit lines, old counters.
  EXPECT_EQ(ReadFileBytes(call.home.File("CHAT.STA")), kCounters);
  const std::string log = call.SystemLog();
  EXPECT_NE(log.find("\xB3 KONVERSO: Pagegrund : Hallo?\r\n"), std::string::npos);
  // The caller did read that the sysop is being called, but the log gets its line about it only in
  // the answered run.
  EXPECT_EQ(log.find("Sysop wird gerufen"), std::string::npos);
  EXPECT_EQ(log.find("EXiT WiTHoUT ANY ERRoRS"), std::string::npos);
}

// With message = on, a page nobody takes ends with a message the caller
// types in a real telnet client; control keys in it stay data from the
// caller's screen to the sysop's.
TEST(PagingEndToEnd, NobodyAnswersAndTheCallerLeavesAMessage) {
  TempDir out;
  const std::string alerts = out.File("alerts");
  Call call(1, "message = on\nalert_command = sh -c 'printf \"%s|%s\\n\" \"$2\" \"$3\" >> " +
                   alerts + "' alert\n");
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Hallo?");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Sorry, der Sysop ist momentan nicht zu erreichen"));
  ASSERT_TRUE(caller.WaitFor("Du kannst ihm eine Nachricht hinterlassen"));
  ASSERT_TRUE(sysop.WaitFor("Du kannst ihm eine Nachricht hinterlassen"));
  caller.TypeText("Bitte ruf mich an");
  ASSERT_TRUE(caller.WaitFor("Bitte ruf mich an"));
  caller.SendKey("Enter");
  // Ctrl-A, Ctrl-G, Ctrl-K and an SGR: glyphs on both screens, no bell, no colour.
  for (const char* key : {"C-a", "C-g", "C-k"}) caller.SendKey(key);
  caller.TypeText("[31mrot");
  ASSERT_TRUE(caller.WaitFor("\u263A\u2022\u2642[31mrot"));
  ASSERT_TRUE(sysop.WaitFor("\u263A\u2022\u2642[31mrot"));
  caller.SendKey("Enter");
  caller.SendKey("Enter");  // an empty line: the message is done
  ASSERT_TRUE(caller.WaitFor("Danke! Deine Nachricht wurde f\u00FCr den Sysop gespeichert."));
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(20)), 0);

  const std::string file = ReadFileBytes(call.home.File("MESSAGES.TXT"));
  EXPECT_EQ(file.substr(file.find("CALLER")),
            "CALLER Test Caller\r\nPAGE Hallo?\r\nTEXT Bitte ruf mich an\r\n"
            "TEXT ^01^07^0B[31mrot\r\nEND\r\n")
      << file;
  EXPECT_TRUE(file.starts_with("MESSAGE 20")) << file;
  EXPECT_NE(file.find(" node 1 unanswered\r\n"), std::string::npos) << file;
  EXPECT_NE(call.SystemLog().find("Page: the caller left a message of 2 lines for the sysop."),
            std::string::npos);
  // The page alert, then the message (its control bytes as their look-alikes).
  EXPECT_EQ(ReadFileBytes(alerts),
            "Test Caller|Hallo?\nTest Caller|Nachricht: Bitte ruf mich an "
            "\u263A\u2022\u2642[31mrot\n");

  const std::string shown = call.Konverso("--messages");
  EXPECT_NE(shown.find("node 1  Test Caller  (page not answered)\n  page: Hallo?\n"
                       "  | Bitte ruf mich an\n  | \u263A\u2022\u2642[31mrot\n"),
            std::string::npos)
      << shown;
  for (char c : shown) EXPECT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\n');
}

// Doors on two nodes of one program directory take their callers'
// messages at the same time: both are in the file, each whole.
TEST(PagingEndToEnd, TwoNodesLeavingMessagesAtOnceLoseNothing) {
  Call one(1, "message = on\n");
  Call two(one, 2, 60);
  for (Call* call : {&one, &two}) {
    ASSERT_TRUE(call->caller->WaitFor("Dein Anliegen an den Sysop:"));
    call->caller->TypeText("Hallo?");
    call->caller->SendKey("Enter");
  }
  for (Call* call : {&one, &two}) {
    ASSERT_TRUE(call->caller->WaitFor("Du kannst ihm eine Nachricht hinterlassen"));
    call->caller->Paste(call == &one ? "von Knoten eins" : "von Knoten zwei");
  }
  for (Call* call : {&one, &two})
    ASSERT_TRUE(call->caller->WaitFor(call == &one ? "von Knoten eins" : "von Knoten zwei"));
  // Both Enters go out before either door writes.
  for (Call* call : {&one, &two}) call->caller->SendKey("Enter");
  for (Call* call : {&one, &two}) call->caller->SendKey("Enter");
  for (Call* call : {&one, &two}) EXPECT_EQ(call->sysop->WaitExit(0, std::chrono::seconds(20)), 0);
  const std::string shown = one.Konverso("--messages");
  EXPECT_NE(shown.find("node 1  Test Caller  (page not answered)\n  page: Hallo?\n"
                       "  | von Knoten eins\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("node 2  Test Caller  (page not answered)\n  page: Hallo?\n"
                       "  | von Knoten zwei\n"),
            std::string::npos)
      << shown;
}

// konverso --messages on a file that is not there yet, one with a message
// a killed door left half-written, and a name that is no file.
TEST(PagingEndToEnd, MessagesPrintsWhatIsWholeAndSaysWhatIsWrong) {
  TempDir home;
  WriteHome(home, 30, "messages = NACHR.TXT\n");
  int code = -1;
  EXPECT_EQ(KonversoIn(home.path(), "--messages", &code),
            "no messages (" + home.File("NACHR.TXT") + " is not there yet)\n");
  EXPECT_EQ(code, 0);
  const std::string whole =
      "MESSAGE 2027-01-04 13:05:22 node 2 aborted\r\nCALLER Anna\r\nPAGE Hilfe\r\n"
      "TEXT ruf an^5E^1B[2J\r\nEND\r\n";
  WriteFileBytes(home.File("NACHR.TXT"), whole + "MESSAGE 2027-01-04 13:06:00 node 3 unan");
  EXPECT_EQ(KonversoIn(home.path(), "--messages", &code),
            "2027-01-04 13:05:22  node 2  Anna  (page aborted by the sysop)\n  page: Hilfe\n"
            "  | ruf an^\u2190[2J\n");
  EXPECT_EQ(code, 0);
  ::unlink(home.File("NACHR.TXT").c_str());
  ASSERT_EQ(::mkdir(home.File("NACHR.TXT").c_str(), 0700), 0);
  const std::string said = KonversoIn(home.path(), "--messages", &code);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(said.starts_with("konverso: " + home.File("NACHR.TXT") + ": ")) << said;
  KonversoIn(home.path(), "--messages extra", &code);
  EXPECT_EQ(code, 2);
}

// The caller pages and gives up with the space bar; the door ends its
// normal way.
void PageAndGiveUp(Call& call) {
  ASSERT_TRUE(call.caller->WaitFor("Dein Anliegen an den Sysop:"));
  call.caller->TypeText("Noch mal");
  call.caller->SendKey("Enter");
  ASSERT_TRUE(call.caller->WaitFor("Ich rufe den Sysop"));
  const size_t before = call.SystemLog().size();
  call.caller->TypeText(" ");
  EXPECT_EQ(call.sysop->WaitExit(0, std::chrono::seconds(15)), 0);
  EXPECT_NE(call.SystemLog().find("Page: abandoned by the caller.", before), std::string::npos);
}

// A caller over a limit is told so instead of the page screen, and the
// door ends its normal way.
void Refused(Call& call, const std::string& words) {
  ASSERT_TRUE(call.caller->WaitFor(words));
  EXPECT_FALSE(Shows(*call.caller, "Dein Anliegen"));
  EXPECT_EQ(call.sysop->WaitExit(0, std::chrono::seconds(15)), 0);
  EXPECT_NE(call.SystemLog().find("EXiT WiTHoUT ANY ERRoRS"), std::string::npos);
}

TEST(PagingEndToEnd, MaxPagesCountsTheCallAcrossRunsOfTheDoor) {
  Call first(30, "max_pages = 1\n");
  PageAndGiveUp(first);
  {
    Call again(first, 1, 60);  // the same call: the same time left
    Refused(again, "Du hast den Sysop in diesem Anruf schon 1 mal gerufen.");
  }
  EXPECT_NE(first.SystemLog().find("Page: refused; the caller paged 1 time in this call "
                                   "(max_pages = 1)."),
            std::string::npos);
  {
    Call other_node(first, 2, 60);  // another node: another call
    PageAndGiveUp(other_node);
  }
  Call next_call(first, 1, 25);  // the caller called again
  PageAndGiveUp(next_call);
}

TEST(PagingEndToEnd, CooldownHoldsTheCallerOnEveryNode) {
  Call first(30, "cooldown = 10\n");
  PageAndGiveUp(first);
  Call other_node(first, 2, 25);
  Refused(other_node, "Du kannst ihn in 10 Minuten wieder rufen.");
  EXPECT_NE(other_node.SystemLog().find("Page: refused; the caller paged 0 minutes ago on node 1 "
                                        "(cooldown = 10 minutes)."),
            std::string::npos);
}

}  // namespace
