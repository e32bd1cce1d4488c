// Paging the sysop through the scripted kit: the caller types the reason,
// the sysop or the caller answers, and the state, the screens, the BBS
// system log and the tones played come out.
#include "door/paging/paging.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/bbs/page_message.h"
#include "door/bbs/tone_sink.h"
#include "door/kit/test_endpoint.h"
#include "platform/keys.h"
#include "testing/temp_dir.h"
#include "testing/vterm_oracle.h"

namespace door {
namespace {

constexpr uint8_t kSnapshotKey = 44;  // Alt-Z, free in the kit's table
const std::string kSorry = "Sorry, der Sysop ist momentan nicht zu erreichen";
const std::string kReasonLine = "\xB3 KONVERSO: Pagegrund : ";
const std::string kCalledLine = "\xB3 KONVERSO: Sysop wird gerufen !";

std::string Ext(uint8_t scan) { return platform::EncodeKeyForTerminal({0, scan}); }

std::string RowText(const platform::Screen& screen, int x, int y, int len) {
  std::string out;
  for (int i = 0; i < len; ++i) out += static_cast<char>(screen.At(x + i, y).ch);
  return out;
}

bool Blank(const platform::Screen& screen) {
  for (int y = 1; y <= 24; ++y) {
    if (RowText(screen, 1, y, 80) != std::string(80, ' ')) return false;
  }
  return true;
}

struct Setup {
  bool paging_hours = true;
  int page_time = 30;
  bool plain_caller = false;  // a caller in plain text
  std::string paging = "";    // more of RADU.INI's [paging]
  std::string texts = "";     // TEXTS.LNG, named by RADU.INI's [texts] file when not empty
};

// The program directory with the kit's RADU.INI (paging setting, page time,
// where the system log goes) and the door's PAGE.ANS.
class Pager {
 public:
  explicit Pager(Setup setup = {}) : door(Options(dir, setup)), state(*door.kit, door.clock) {
    state.config.TEMPLPFAD = dir.path() + "/";
    state.config.SOUNDPFAD = "";
    state.config.PAGESONG = "NOSUCH.RA";
    door.kit->SetToneSink(tones);
    door.kit->DoorOpen();
    door.kit->SetHotKey(kSnapshotKey, [this] {
      snapshot = door.kit->screen();
      local_sent = door.local_output().size();
      remote_sent = door.remote_output().size();
    });
  }

  // Runs PageSysop; returns the exit code when it ended the program.
  std::optional<int> Page() {
    try {
      PageSysop(state);
    } catch (const platform::ProgramEnd& end) {
      return end.exit_code();
    }
    return std::nullopt;
  }

  std::string SystemLog() { return testing_support::ReadFileBytes(dir.File("system.log")); }

  Pager& Caller(std::string_view keys) {
    door.script->RemoteKeys(keys);
    return *this;
  }
  Pager& Sysop(std::string_view keys) {
    door.script->LocalKeys(keys);
    return *this;
  }
  Pager& SysopKey(uint8_t scan) {
    door.script->Local(Ext(scan));
    return *this;
  }

  testing_support::TempDir dir;
  kit::TestDoor door;
  DoorState state;
  std::shared_ptr<kit::RecordingToneSink> tones = std::make_shared<kit::RecordingToneSink>();
  // The shared screen, and how much each side had been sent, when the
  // sysop pressed the snapshot key.
  std::optional<platform::Screen> snapshot;
  size_t local_sent = 0, remote_sent = 0;

 private:
  static kit::KitOptions Options(const testing_support::TempDir& dir, Setup setup) {
    testing_support::WriteFileBytes(
        dir.File("RADU.INI"),
        "[bbs]\nsystem_log = " + dir.File("system.log") +
            "\n[paging]\nmode = " + (setup.paging_hours ? "always" : "never") +
            "\npage_time = " + std::to_string(setup.page_time) + "\n" + setup.paging +
            (setup.plain_caller ? "[caller]\nemulation = ascii\n" : "") +
            (setup.texts.empty() ? "" : "[texts]\nfile = TEXTS.LNG\n"));
    if (!setup.texts.empty()) testing_support::WriteFileBytes(dir.File("TEXTS.LNG"), setup.texts);
    kit::KitOptions options;
    options.home = dir.path() + "/";
    return options;
  }
};

TEST(PageSysopTest, EveryAnswerHasItsEnd) {
  enum End { kChat, kAborted, kNotReached };
  struct Case {
    std::string name;
    std::string sysop;   // the sysop's answer, typed after the caller's reason
    std::string caller;  // the caller's answer
    End end;
    std::string outcome;  // the system log's line for it, after the reason
  } cases[] = {
      {"sysop c", "c", "", kChat, "Page: answered by the sysop."},
      {"sysop C", "C", "", kChat, "Page: answered by the sysop."},
      {"sysop a", "a", "", kNotReached, "Page: aborted by the sysop."},
      {"sysop A", "A", "", kNotReached, "Page: aborted by the sysop."},
      {"sysop Esc", "\x1b", "", kNotReached, "Page: aborted by the sysop."},
      {"caller space", "", " ", kAborted, "Page: abandoned by the caller."},
      {"page time runs out", "", "", kNotReached, "Page: not answered; the sysop was not reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pager p;
    p.Caller("Frage zum Upload\r").Sysop(c.sysop).Caller(c.caller);
    std::optional<int> exit = p.Page();
    const std::string log = p.SystemLog();
    const size_t reason = log.find(kReasonLine + "Frage zum Upload\r\n");
    ASSERT_NE(reason, std::string::npos);
    // The outcome is the line after the reason (behind the kit's time and node).
    const size_t next = log.find('\n', reason) + 1;
    const std::string after = log.substr(next, log.find('\n', next) - next);
    EXPECT_TRUE(after.ends_with(c.outcome + "\r")) << after;
    EXPECT_EQ(log.find(kCalledLine) != std::string::npos, c.end == kChat);
    EXPECT_EQ(p.state.ChatNow, c.end == kChat);
    const platform::Screen& screen = p.door.kit->screen();
    if (c.end == kNotReached) {
      ASSERT_TRUE(exit.has_value());
      EXPECT_EQ(*exit, 0);
      EXPECT_EQ(RowText(screen, 17, 22, static_cast<int>(kSorry.size())), kSorry);
    } else {
      EXPECT_FALSE(exit.has_value());
      EXPECT_TRUE(Blank(screen));
    }
    // The tune rang before any answer, and an answer ends it at once: only
    // silence lasts the whole page time.
    EXPECT_FALSE(p.tones->played().empty());
    const bool answered = !c.sysop.empty() || !c.caller.empty();
    EXPECT_EQ(p.door.clock.MonotonicMs() < 30000, answered);
  }
}

// A caller in plain text gets the page screen as its lines: the words of
// PAGE.ANS without its drawing, the reason as typed, the door's messages.
TEST(PageSysopTest, APlainCallerReadsThePageScreenAsLines) {
  struct Case {
    door::Setup setup;
    std::string answer;
    std::string lines;
  } cases[] = {
      {{true, 30, true},
       "c",
       "Worum geht es?\r\nEnter ruft den Sysop.\r\nHallo\r\n"
       "Ich rufe den Sysop, Leertaste zum abbruch\r\n"},
      {{true, 1, true},
       "",
       "Worum geht es?\r\nEnter ruft den Sysop.\r\nHallo\r\n"
       "Ich rufe den Sysop, Leertaste zum abbruch\r\n" +
           kSorry + "\r\n"},
      {{false, 30, true},
       "",
       "You've paged outside Paginghours - if you're a vip, give me\r\n"
       "da Emergency Password !\r\nHallo\r\n"},
  };
  for (const Case& c : cases) {
    Pager p(c.setup);
    testing_support::WriteFileBytes(p.dir.File("PAGE.ANS"),
                                    "\x1b[2J\xC9\xCD\xCD\xBB\x1b[1;33m\x1b[12;8HWorum geht es?"
                                    "\x1b[15;7H\xB3      \xB3\x1b[17;8HEnter ruft den Sysop.");
    p.Caller("Hallo\r").Sysop(c.answer);
    p.Page();
    EXPECT_EQ(p.door.remote_output(), "\r\n" + c.lines);
  }
}

// With RADU.INI's [texts] file the page speaks its language on both
// screens and on the plain caller's lines; the system log's lines stay as
// they are, and a text too long for its row ends visibly at the row's end.
TEST(PageSysopTest, ThePageSpeaksTheLanguageFilesTexts) {
  std::string english =
      testing_support::ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/examples/texts/en.lng");
  const std::string sorry = "Sorry, the sysop cannot be reached right now";
  {
    Pager p({true, 1, true, "", english});
    testing_support::WriteFileBytes(p.dir.File("PAGE.ANS"), "\x1b[12;8HWhat is it about?");
    p.Caller("Hello\r");
    EXPECT_EQ(p.Page(), 0);
    EXPECT_EQ(p.door.remote_output(),
              "\r\nWhat is it about?\r\nHello\r\n"
              "Calling the sysop, space bar to stop\r\n" +
                  sorry + "\r\n");
    EXPECT_EQ(RowText(p.door.kit->screen(), 17, 22, static_cast<int>(sorry.size())), sorry);
    EXPECT_NE(p.SystemLog().find(kReasonLine + "Hello\r\n"), std::string::npos);
  }
  const std::string from = "\"Calling the sysop, space bar to stop\"";
  english.replace(english.find(from), from.size(), "\"" + std::string(70, 'C') + "\"");
  Pager p({true, 1, false, "", english});
  p.Caller("Hello\r");
  p.Page();
  // From column 22 to 79: the last cell shows the cut, column 80 stays free.
  EXPECT_EQ(RowText(p.door.kit->screen(), 22, 20, 59), std::string(57, 'C') + "\xAF ");
  EXPECT_NE(p.SystemLog().find("Texts: " + p.dir.File("TEXTS.LNG") + ":"), std::string::npos)
      << "the problem is a line of the system log: " << p.SystemLog();
}

TEST(PageSysopTest, OnlyTheSysopsKeysAndTheCallersSpaceAnswer) {
  Pager p;
  // The caller's C and the sysop's space go nowhere; the sysop's c answers.
  p.Caller("Hallo\r").Caller("C").Sysop(" x").SysopKey(platform::scan::kHome).Sysop("c");
  EXPECT_FALSE(p.Page().has_value());
  EXPECT_TRUE(p.state.ChatNow);
}

TEST(PageSysopTest, PromptsWhileTheTuneRings) {
  Pager p;
  testing_support::WriteFileBytes(p.dir.File("PAGE.ANS"), "\x1b[3;10HSysop rufen");
  p.Caller("Hallo\r").SysopKey(kSnapshotKey).Sysop("c");
  p.Page();
  ASSERT_TRUE(p.snapshot.has_value());
  // What each terminal showed while the tune rang.
  testing_support::VTermOracle sysop(platform::Charset::kUtf8);
  testing_support::VTermOracle caller(platform::Charset::kCp437);
  sysop.Feed(p.door.local_output().substr(0, p.local_sent));
  caller.Feed(p.door.remote_output().substr(0, p.remote_sent));
  const std::string prompt = " Press C to Chat / A to Abort";
  const std::string calling = "Ich rufe den Sysop, Leertaste zum abbruch";
  for (testing_support::VTermOracle* side : {&sysop, &caller}) {
    EXPECT_EQ(side->Row(3).substr(9, 11), "Sysop rufen");
    EXPECT_EQ(side->Row(15).substr(7, 6), "Hallo ");
    EXPECT_EQ(side->Row(20).substr(21, calling.size()), calling);
  }
  // The prompt to the sysop shows on the local console only.
  EXPECT_EQ(sysop.Row(19).substr(27, prompt.size()), prompt);
  EXPECT_EQ(caller.Row(19), std::string(80, ' '));
}

// A stock xterm is black on white: the reason the caller types (bright
// white) and the prompt must still show white on the PC's black.
TEST(PageSysopTest, AWhiteTerminalShowsThePageInThePcsColours) {
  Pager p;
  p.Caller("Hallo\r").SysopKey(kSnapshotKey).Sysop("c");
  p.Page();
  ASSERT_TRUE(p.snapshot.has_value());
  testing_support::VTermOracle sysop(platform::Charset::kUtf8);
  sysop.UseBlackOnWhiteDefaults();
  sysop.Feed(p.door.local_output().substr(0, p.local_sent));
  const uint8_t bright_white = platform::MakeAttr(15, 0);
  for (int x = 8; x < 13; ++x) EXPECT_EQ(sysop.CellAt(x, 15).attr, bright_white) << x;
  for (int x = 29; x < 57; ++x) EXPECT_EQ(sysop.CellAt(x, 19).attr & 0x7F, bright_white) << x;
  for (int y : {1, 15, 24})
    EXPECT_EQ(sysop.CellAt(79, y).attr >> 4, 0) << "black ground, row " << y;
}

TEST(PageSysopTest, FieldKeysDecideWhetherAPageIsMade) {
  struct Case {
    std::string name;
    std::string typed;
    std::string exit;  // terminal bytes of the key that ends the field
    bool paged;
  } cases[] = {
      {"Enter on empty", "", "\r", false},
      {"Esc on empty", "", "\x1b", false},
      {"Up on empty", "", Ext(platform::scan::kUp), false},
      {"Down on empty", "", Ext(platform::scan::kDown), false},
      {"Esc keeps the reason", "Hilfe", "\x1b", true},
      {"Up keeps the reason", "Hilfe", Ext(platform::scan::kUp), true},
      {"Down keeps the reason", "Hilfe", Ext(platform::scan::kDown), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pager p;
    p.Caller(c.typed);
    p.door.script->Local(c.exit);
    p.Sysop("c");
    EXPECT_FALSE(p.Page().has_value());
    EXPECT_EQ(p.state.ChatNow, c.paged);
    const std::string log = p.SystemLog();
    if (c.paged) {
      EXPECT_NE(log.find(kReasonLine + "Hilfe\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(log.find("KONVERSO"), std::string::npos);
      EXPECT_TRUE(Blank(p.door.kit->screen()));
    }
  }
}

TEST(PageSysopTest, ReasonFieldTakesSixtyFivePrintableCharacters) {
  Pager p;
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('A' + i % 26);
  // Control characters are not taken.
  p.Caller("\x0e").Caller(typed).SysopKey(kSnapshotKey).Caller("\r").Sysop("c");
  p.Page();
  EXPECT_NE(p.SystemLog().find(kReasonLine + typed.substr(0, 65) + "\r\n"), std::string::npos);
  ASSERT_TRUE(p.snapshot.has_value());
  EXPECT_EQ(RowText(*p.snapshot, 8, 15, 65), typed.substr(0, 65));
  EXPECT_EQ(RowText(*p.snapshot, 73, 15, 1), " ");
}

TEST(PageSysopTest, OutsidePagingHoursTheEmergencyInputLeadsNowhere) {
  for (std::string typed : {std::string(""), std::string("geheim"), std::string(25, 'x')}) {
    SCOPED_TRACE(typed);
    Pager p({.paging_hours = false});
    p.Caller(typed).SysopKey(kSnapshotKey).Caller("\r").Sysop("c");
    EXPECT_FALSE(p.Page().has_value());
    EXPECT_FALSE(p.state.ChatNow);
    EXPECT_EQ(p.SystemLog().find("KONVERSO"), std::string::npos);
    EXPECT_TRUE(p.tones->played().empty());
    EXPECT_TRUE(Blank(p.door.kit->screen()));
    ASSERT_TRUE(p.snapshot.has_value());
    EXPECT_EQ(RowText(*p.snapshot, 5, 10, 59),
              "You've paged outside Paginghours - if you're a vip, give me");
    EXPECT_EQ(RowText(*p.snapshot, 5, 11, 40), "                 da Emergency Password !");
    // Twenty characters at most, the rest of the field blank.
    std::string shown = typed.substr(0, 20);
    EXPECT_EQ(RowText(*p.snapshot, 8, 15, 21), shown + std::string(21 - shown.size(), ' '));
  }
}

TEST(PageSysopTest, PageTimeZeroEndsBeforeTheTuneStarts) {
  Pager p({.page_time = 0});
  p.Caller("Hallo\r").Sysop("c");
  std::optional<int> exit = p.Page();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(*exit, 0);
  EXPECT_FALSE(p.state.ChatNow);
  EXPECT_EQ(p.SystemLog().find(kCalledLine), std::string::npos);
  EXPECT_TRUE(p.tones->played().empty());
}

TEST(PageSysopTest, ArrowKeyFunctionsMoveToCtrlPageKeysForGood) {
  Pager p;
  int up = 0, down = 0, snapshots = 0;
  p.door.kit->SetHotKey(platform::scan::kUp, [&] { ++up; });
  p.door.kit->SetHotKey(platform::scan::kDown, [&] { ++down; });
  p.door.kit->SetHotKey(kSnapshotKey, [&] { ++snapshots; });
  // Hot keys keep working in the field and while the tune plays.
  p.Caller("Hi").SysopKey(kSnapshotKey).SysopKey(platform::scan::kUp);
  p.SysopKey(kSnapshotKey).Sysop("c");
  ASSERT_FALSE(p.Page().has_value());
  ASSERT_TRUE(p.state.ChatNow);
  EXPECT_EQ(snapshots, 2);
  EXPECT_EQ(up, 0);

  p.SysopKey(platform::scan::kCtrlPgUp).SysopKey(platform::scan::kCtrlPgDn);
  p.SysopKey(platform::scan::kUp).SysopKey(platform::scan::kDown).Caller("~");
  std::string reached;
  for (int i = 0; i < 8; ++i) {
    char ch = p.door.kit->DoorReadKey();
    if (ch == '~') break;
    reached += ch;
  }
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(reached, std::string("\0\x48\0\x50", 4));
}

}  // namespace
}  // namespace door

namespace door {
namespace {

// With message = on, a page that ends without the sysop takes a message:
// up to three lines of 65 characters, an empty line or the third ends it,
// Esc leaves none; only a message left reaches the messages file.
TEST(PageSysopTest, APageWithoutTheSysopTakesAMessage) {
  const std::string x70(70, 'x');
  struct Case {
    std::string name;
    std::string sysop;  // the answer to the page
    std::string typed;  // the caller's keys for the message
    std::vector<std::string> lines;
    std::string log;  // the system log's line for it
  } cases[] = {
      {"two lines, an empty one ends",
       "",
       "erste\rzweite\r\r",
       {"erste", "zweite"},
       "Page: the caller left a message of 2 lines for the sysop."},
      {"aborted by the sysop",
       "A",
       "nur das\r\r",
       {"nur das"},
       "Page: the caller left a message of 1 line for the sysop."},
      {"three lines at most, 65 each",
       "",
       "1\r2\r" + x70 + "\rvier\r",
       {"1", "2", x70.substr(0, 65)},
       "Page: the caller left a message of 3 lines for the sysop."},
      {"Esc leaves none", "", "erste\rzwei\x1b", {}, "Page: the caller left no message."},
      {"an empty first line leaves none", "\x1b", "\r", {}, "Page: the caller left no message."},
      {"Backspace takes back",
       "",
       "ab\bc\r\r",
       {"ac"},
       "Page: the caller left a message of 1 line for the sysop."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pager p({.page_time = 2, .paging = "message = on\n"});
    p.Caller("Frage\r").Sysop(c.sysop);
    // Typed once the page has ended (the page time or the sysop's answer):
    // the tune takes no keys but its answers.
    p.door.script->Remote(c.typed.substr(0, 1), 3000);
    p.Caller(c.typed.substr(1));
    ASSERT_EQ(p.Page(), std::optional<int>(0));
    EXPECT_NE(p.SystemLog().find(c.log + "\r\n"), std::string::npos) << p.SystemLog();
    const std::vector<kit::PageMessage> left =
        kit::ParsePageMessages(testing_support::ReadFileBytes(p.dir.File("MESSAGES.TXT")));
    if (c.lines.empty()) {
      EXPECT_TRUE(left.empty());
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].lines, c.lines);
    EXPECT_EQ(left[0].reason, "Frage");
    EXPECT_EQ(left[0].aborted, !c.sysop.empty());
  }
}

// The limits as the caller meets them: told instead of the page screen,
// and a limits file that cannot be kept limits nothing.
TEST(PageSysopTest, ACallerOverALimitIsToldSoAndAFileThatCannotBeKeptLimitsNothing) {
  testing_support::TempDir shared;
  const std::string ini = "max_pages = 1\nlimits_file = " + shared.File("PAGING.DAT") + "\n";
  auto pager = [&](const std::string& paging) {
    auto p = std::make_unique<Pager>(door::Setup{.paging = paging});
    p->door.kit->DoorUser().name = "Anna";
    p->door.kit->DoorUser().minutes_left = 30;
    return p;
  };
  {
    auto first = pager(ini);
    first->Caller("Frage\r").Caller(" ");
    EXPECT_FALSE(first->Page().has_value());
    EXPECT_NE(first->SystemLog().find("Page: abandoned by the caller."), std::string::npos);
  }
  {
    auto again = pager(ini);
    again->Caller("Frage\r");
    // The sysop's snapshot key, pressed while the caller reads.
    again->door.script->Local(Ext(kSnapshotKey), 1000);
    const int64_t start = again->door.clock.MonotonicMs();
    std::optional<platform::Screen> shown;
    again->door.kit->SetHotKey(kSnapshotKey, [&] { shown = again->door.kit->screen(); });
    EXPECT_FALSE(again->Page().has_value());
    EXPECT_FALSE(again->state.ChatNow);
    ASSERT_TRUE(shown.has_value());
    const std::string told = "Du hast den Sysop in diesem Anruf schon 1 mal gerufen.";
    EXPECT_EQ(RowText(*shown, 5, 10, static_cast<int>(told.size())), told);
    EXPECT_GE(again->door.clock.MonotonicMs() - start, 3000);  // time to read it
    EXPECT_TRUE(Blank(again->door.kit->screen()));
    const std::string log = again->SystemLog();
    EXPECT_NE(log.find("Page: refused; the caller paged 1 time in this call (max_pages = 1).\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kReasonLine), std::string::npos);
    EXPECT_TRUE(again->tones->played().empty());
  }
  {
    // A directory where the file should be.
    auto unkept = pager("max_pages = 1\nlimits_file = " + shared.path() + "\n");
    unkept->Caller("Frage\r").Caller(" ");
    EXPECT_FALSE(unkept->Page().has_value());
    const std::string log = unkept->SystemLog();
    EXPECT_NE(log.find("Page limits: "), std::string::npos) << log;
    EXPECT_NE(log.find("; the page is not limited.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(kReasonLine + "Frage"), std::string::npos);
  }
}

}  // namespace
}  // namespace door
