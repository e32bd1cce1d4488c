/*
 * Checks the two steps that settle how a door run starts: ParseKitOptions turns the command line
 * into KitOptions, and ChooseLine picks the caller's line from those options, the drop file and
 * whether stdin is a console. The parser tests go through Parse, which builds an argv from plain
 * strings. A command line that does not lead to a door run ends in a thrown platform::ProgramEnd,
 * so those tests read the exit code and text from the exception. The line test fills KitOptions
 * and DropFile by hand, so it needs neither a file nor a terminal.
 */
#include <gtest/gtest.h>

#include "door/bbs/drop_file.h"
#include "door/kit/door_kit.h"
#include "door/line/kit_line.h"

namespace kit {
namespace {

// Takes args by value because argv points into its strings, which must stay put until
// ParseKitOptions returns. The program name goes in first: an insert after the pointers were
// collected could move the strings. No null follows the last pointer, so the count alone marks the
// end.
KitOptions Parse(std::vector<std::string> args, std::vector<std::string>* rest) {
  args.insert(args.begin(), "konverso");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseKitOptions(static_cast<int>(argv.size()), argv.data(), rest);
}

TEST(KitOptions, TakesTheKitsOptionsAndLeavesTheDoorsArgumentsInOrder) {
  std::vector<std::string> rest;
  const KitOptions o = Parse({"D", "--home", "/h", "--dropfile", "/d/DOOR.SYS", "x", "--listen",
                              "0.0.0.0:2323", "--node", "4", "--charset", "utf8"},
                             &rest);
  // Both plain words come back without the options that stood between and after them.
  EXPECT_EQ(rest, (std::vector<std::string>{"D", "x"}));
  EXPECT_EQ(o.home, "/h");
  EXPECT_EQ(o.dropfile, "/d/DOOR.SYS");
  EXPECT_EQ(o.line, KitOptions::Line::kListen);
  EXPECT_EQ(o.listen, "0.0.0.0:2323");
  EXPECT_EQ(o.node, 4);
  EXPECT_EQ(o.charset, KitOptions::CallerCharset::kUtf8);
  // From here on rest only gives the parser somewhere to put arguments; the checks below look at
  // the returned options.
  rest.clear();
  EXPECT_EQ(Parse({"--socket", "5"}, &rest).socket_fd, 5);
  EXPECT_EQ(Parse({"--stdio"}, &rest).line, KitOptions::Line::kStdio);
  EXPECT_EQ(Parse({"--local"}, &rest).line, KitOptions::Line::kLocal);
  // Host with port, port alone and bracketed IPv6 are all taken, and the text is kept exactly as
  // given, not split or completed.
  for (const char* where : {"127.0.0.1:4711", "4711", "[::1]:4711"}) {
    const KitOptions c = Parse({"--connect", where}, &rest);
    EXPECT_EQ(c.line, KitOptions::Line::kConnect);
    EXPECT_EQ(c.connect, where);
  }
  EXPECT_EQ(Parse({"--init", "/srv/chat"}, &rest).init_dir, "/srv/chat");
  // --user and --language may stand before or after --init. Joining both fields with a space
  // checks them in one comparison.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--init", "/srv/chat", "--user", "bbs"},
           {"--user", "bbs", "--init", "/srv/chat"},
           {"--language", "en", "--init", "/srv/chat", "--user", "bbs"}}) {
    const KitOptions o = Parse(args, &rest);
    EXPECT_EQ(o.init_dir + " " + o.init_user, "/srv/chat bbs");
  }
  EXPECT_EQ(Parse({"--init", "/srv/chat", "--language", "de"}, &rest).init_language, "de");
  // kAuto is what remains without a line option; ChooseLine later replaces it with a real line.
  EXPECT_EQ(Parse({}, &rest).line, KitOptions::Line::kAuto);
}

TEST(KitOptions, BadOptionsEndWithAUsageLine) {
  // The cases cover missing or empty values, ports outside 1 to 65535, two line options at once,
  // --init mixed with arguments of a door run, --user or --language without --init, and unknown
  // options, also after a door argument.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--home"},
                                             {"--socket", "x"},
                                             {"--listen", "host:"},
                                             {"--listen", "99999"},
                                             {"--node", "0"},
                                             {"--charset", "latin1"},
                                             {"--stdio", "--local"},
                                             {"--connect", "0"},
                                             {"--connect", ":23"},
                                             {"--connect", "bbs:"},
                                             {"--connect", "23", "--stdio"},
                                             {"--init"},
                                             {"--init", "/d", "D"},
                                             {"--home", "/h", "--init", "/d"},
                                             {"--user", "bbs", "--home", "/h"},
                                             {"--init", "/d", "--home", "/h"},
                                             {"--init", "/d", "--user", ""},
                                             {"--init", "/d", "--language", "fr"},
                                             {"--language", "en"},
                                             {"--init", "/d", "--language", "en", "D"},
                                             {"--frobnicate"},
                                             {"-x"},
                                             {"D", "-help"}}) {
    std::vector<std::string> rest;
    try {
      Parse(args, &rest);
      // Without this a command line that parses would pass unnoticed, since the checks sit in the
      // catch block.
      ADD_FAILURE() << args[0] << " was taken";
    } catch (const platform::ProgramEnd& e) {
      EXPECT_EQ(e.exit_code(), 2);
      const std::string what = e.what();
      // One line that says what is wrong (main puts the program's name in
      // front), then the usage.
      ASSERT_NE(what.find('\n'), std::string::npos) << what;
      EXPECT_EQ(what.substr(0, what.find('\n')).find("konverso"), std::string::npos) << what;
      // The usage starts right after the first newline, and 15 is the length of "usage: konverso".
      // The ASSERT above has to come first: npos + 1 wraps to 0 and would compare the start of the
      // message instead.
      EXPECT_EQ(what.substr(what.find('\n') + 1, 15), "usage: konverso") << what;
    }
  }
  // The loop above already shows that this option throws; here only the wording counts, 27
  // characters including the option's name.
  try {
    std::vector<std::string> rest;
    Parse({"--frobnicate"}, &rest);
  } catch (const platform::ProgramEnd& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 27), "unknown option --frobnicate");
  }
}

TEST(KitOptions, HelpAndVersionGoToStdoutAndEndWithoutADoorRun) {
  struct Case {
    std::vector<std::string> args;
    // Only the beginning of the output is compared, so the version number and the rest of the help
    // can change freely.
    std::string starts;
  } cases[] = {
      {{"--help"}, "usage: konverso [D]"},
      {{"-h"}, "usage: konverso [D]"},
      {{"D", "--home", "/h", "--help"}, "usage: konverso [D]"},
      {{"--version"}, "konverso "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rest;
    ::testing::internal::CaptureStdout();
    try {
      Parse(c.args, &rest);
      ADD_FAILURE() << c.args[0] << " ran the door";
    } catch (const platform::ProgramEnd& e) {
      EXPECT_EQ(e.exit_code(), 0);
      // The exception carries no text because the answer has already gone to stdout.
      EXPECT_STREQ(e.what(), "");
    }
    // Ends the capture whether or not Parse threw; gtest allows one stdout capture at a time, so
    // the next round could not start its own otherwise.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, c.starts.size()), c.starts) << out;
    EXPECT_EQ(out.back(), '\n');
  }
}

// Without a line option the drop file and the door's terminal choose the
// caller's line.
TEST(KitOptions, TheDropFileAndTheTerminalChooseTheLine) {
  using L = KitOptions::Line;
  using K = DropFile::Kind;
  // One row per decision. comm_type and comm_handle carry real values only in the kDoor32 rows,
  // com0 only in the kDoorSys and kDorinfo rows.
  struct Case {
    L option;
    K kind;
    int comm_type, comm_handle;
    bool com0, stdin_is_console;
    L want;
    int want_socket;
  } cases[] = {
      {L::kListen, K::kDoor32, 2, 7, false, true, L::kListen, -1},  // the option wins
      // ENiGMA's io: socket writes comm type 2 with handle -1.
      {L::kConnect, K::kDoor32, 2, -1, false, false, L::kConnect, -1},
      {L::kAuto, K::kDoor32, 0, -1, false, false, L::kLocal, -1},
      {L::kAuto, K::kDoor32, 2, 7, false, true, L::kSocket, 7},
      {L::kAuto, K::kDoor32, 2, -1, false, true, L::kStdio, -1},  // -1: the caller on stdio
      {L::kAuto, K::kDoor32, 1, 0, false, false, L::kStdio, -1},
      {L::kAuto, K::kNone, -1, -1, false, true, L::kLocal, -1},
      {L::kAuto, K::kNone, -1, -1, false, false, L::kStdio, -1},
      // A remote caller's door run on a pseudo terminal, and a local logon.
      {L::kAuto, K::kDoorSys, -1, -1, false, true, L::kStdio, -1},
      {L::kAuto, K::kDoorSys, -1, -1, true, true, L::kLocal, -1},
      {L::kAuto, K::kDorinfo, -1, -1, true, true, L::kLocal, -1},
      {L::kAuto, K::kDorinfo, -1, -1, true, false, L::kStdio, -1},
  };
  for (const Case& c : cases) {
    KitOptions o;
    o.line = c.option;
    DropFile d;
    d.kind = c.kind;
    d.comm_type = c.comm_type;
    d.comm_handle = c.comm_handle;
    d.com0 = c.com0;
    // Starts at -1 so that a line other than kSocket must leave no descriptor behind: the first
    // row has handle 7 in the drop file but still wants -1, while kAuto with type 2 and handle 7
    // wants 7.
    int socket_fd = -1;
    EXPECT_EQ(ChooseLine(o, d, c.stdin_is_console, &socket_fd), c.want)
        << static_cast<int>(c.kind) << " com0 " << c.com0 << " console " << c.stdin_is_console;
    EXPECT_EQ(socket_fd, c.want_socket);
  }
}

}  // namespace
}  // namespace kit
