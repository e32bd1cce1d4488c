// The web console's chat view on a phone, with real programs: the BBS
// launcher as a service, the real telnet client as the caller, `konverso
// --web` on loopback and headless Chromium with a phone's touch screen as
// the sysop. The chat view answers the page, both sides chat, a phone
// keyboard's composed and corrected words reach the chat log as meant, and
// the accessibility tree holds the chat as "speaker: text" lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tmux.h"
#include "testing/vterm_oracle.h"
#include "web_console_support.h"

namespace {

using namespace web_console_support;  // NOLINT(google-build-using-namespace)

// The caller's screen (libvterm) holds `text` in a row, within 10 s.
::testing::AssertionResult CallerShows(TmuxSession& caller, const std::string& text) {
  std::string rows;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    testing_support::VTermOracle oracle(platform::Charset::kUtf8, 80, 25);
    CallerScreen(caller, &oracle);
    rows.clear();
    for (int y = 1; y <= 25; ++y) {
      if (oracle.Row(y).find(text) != std::string::npos) return ::testing::AssertionSuccess();
      rows += oracle.Row(y) + "\n";
    }
    (void)caller.WaitFor(text, 0, std::chrono::milliseconds(200));
  }
  return ::testing::AssertionFailure() << "the caller's screen has no \"" << text << "\":\n"
                                       << rows;
}

// The chat view's input line and buttons that lie outside the visual
// viewport, and the smallest text size of the view, as one line.
const char* const kLayoutJs =
    "const vv = window.visualViewport;"
    "const all = [document.getElementById('chat-input'),"
    "  ...document.querySelectorAll('#chat-buttons button:not([hidden])')];"
    "const outside = all.filter((e) => { const r = e.getBoundingClientRect();"
    "  return !(r.height > 0 && r.top >= vv.offsetTop - 0.5 && r.left >= -0.5 &&"
    "    r.bottom <= vv.offsetTop + vv.height + 0.5 && r.right <= vv.width + 0.5); })"
    "  .map((e) => e.id || e.textContent);"
    "const texts = [...document.querySelectorAll('#chat-log p, #chat-typing p, #chat-input,"
    "  #chat-buttons button:not([hidden])')];"
    "const px = Math.min(...texts.map((e) => parseFloat(getComputedStyle(e).fontSize)));"
    "return JSON.stringify({h: Math.round(vv.height), w: Math.round(vv.width), buttons: all.length,"
    "  outside, px});";

// The smallest text size of the chat view in CSS px, from a layout line.
double TextPx(const std::string& layout) {
  const size_t at = layout.find("\"px\":");
  return at == std::string::npos ? 0 : std::stod(layout.substr(at + 5));
}

std::string Metrics(int width, int height) {
  return "cdp Emulation.setDeviceMetricsOverride {\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"deviceScaleFactor\":2.625,\"mobile\":true}";
}

void Shot(Browser& phone, const TempDir& work, const std::string& name) {
  const std::string path = work.File(name);
  EXPECT_TRUE(phone.Ok("screenshot " + path));
  std::error_code ec;
  std::filesystem::create_directories("/work/shots/c30view", ec);
  if (!ec)
    std::filesystem::copy_file(path, "/work/shots/c30view/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

// A caller who paged, and a phone that opened the alert's link and
// answered the page in the chat view.
struct PhoneChat {
  Bbs bbs;
  std::unique_ptr<TmuxSession> caller;
  std::unique_ptr<Browser> phone;

  ::testing::AssertionResult Start() {
    bbs.StartWeb();
    bbs.StartDoor();
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + std::to_string(bbs.port),
                                           bbs.work.path(), 80, 25, kUtf8);
    if (!caller->WaitFor("Enter ruft den Sysop")) return ::testing::AssertionFailure() << "no door";
    caller->TypeText("Frage zum Upload");
    caller->SendKey("Enter");
    if (!WaitForFile(bbs.alert_out, "\n")) return ::testing::AssertionFailure() << "no alert";
    const std::string link = ReadFileBytes(bbs.alert_out);
    phone = std::make_unique<Browser>(bbs.work.path());
    for (const std::string& command :
         {"open " + link.substr(0, link.size() - 1) + " 412 915 1",
          // Attached in the middle of the page: the view has it from the door.
          std::string("wait_text #chat-log Erika Muster pages the sysop: Frage zum Upload"),
          std::string("click #chat-answer"), std::string("wait_text #chat-log The chat begins.")})
      if (::testing::AssertionResult r = phone->Ok(command); !r) return r;
    if (!caller->WaitFor("KONVERSO Sysop-Chat")) return ::testing::AssertionFailure() << "no chat";
    return ::testing::AssertionSuccess();
  }
  TmuxSession& Caller() { return *caller; }
  Browser& Phone() { return *phone; }
  std::string Log() const { return ReadFileBytes(bbs.home + "/CHAT.LOG"); }
};

// The chat in the chat view alone, from the page to the end: both sides'
// words as typed, a picture by its name, the lines read aloud in order,
// the screen view and back, a detach and an attach in the middle of the
// chat (the chat so far comes again), the end with its confirmation.
TEST(WebChatView, APhoneAnswersAPageAndChatsInTheChatView) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneChat chat;
  ASSERT_TRUE(chat.Start());
  TmuxSession& caller = chat.Caller();
  Browser& phone = chat.Phone();
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");

  // The caller's letters appear as typed, and the line once it ends.
  caller.TypeText("Hal");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Hal"));
  caller.TypeText("lo Sysop");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo Sysop"));

  // The sysop's words typed in the input line reach the caller and the log.
  ASSERT_TRUE(phone.Ok("click #chat-input"));
  ASSERT_TRUE(TypeInChatView(phone, "Sysop", "Moin Erika"));
  ASSERT_TRUE(CallerShows(caller, "Moin Erika"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Sysop: Moin Erika"));

  // A picture by its name from PICTURES.CFG: the door shows it and says so.
  ASSERT_TRUE(phone.Ok("click #chat-show-pictures"));
  const std::string first =
      phone.Do("eval return document.querySelector('#chat-pictures button').textContent");
  ASSERT_TRUE(first.starts_with("ok ") && first.size() > 3) << first;
  ASSERT_TRUE(phone.Ok("click #chat-pictures button"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Picture shown: " + first.substr(3)));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-pictures').hidden"), "ok True");
  // It stands a moment (keys typed meanwhile are dropped), then the chat.
  ASSERT_TRUE(caller.WaitUntilGone("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));

  // A line being typed is not in the log region; once it ends it is.
  caller.TypeText("Ja");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Ja"));
  EXPECT_EQ(phone.Do("ax_log").find("Erika Muster: Ja"), std::string::npos);
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Ja"));
  // Markup the caller types is text on the page.
  caller.TypeText("<i>so</i> &amp;");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: <i>so</i> &amp;"));
  EXPECT_EQ(phone.Do("eval return document.querySelectorAll('#chat-view i').length"), "ok 0");

  // Read aloud: a log region, polite, whose entries are the lines in order.
  const std::string ax = phone.Do("ax_log");
  EXPECT_NE(ax.find("\"live\": \"polite\""), std::string::npos) << ax;
  const std::string entries = ax.substr(ax.find("\"entries\""));
  EXPECT_NE(entries.find("[\"Erika Muster pages the sysop: Frage zum Upload\", "
                         "\"The sysop answered the page.\", \"The chat begins.\", "
                         "\"Sysop is here.\", \"Erika Muster: Hallo Sysop\", "
                         "\"Sysop: Moin Erika\", \"Picture shown: " +
                         first.substr(3) +
                         "\", \"Erika Muster: Ja\", \"Erika Muster: <i>so</i> &amp;\"]"),
            std::string::npos)
      << ax;

  // The screen view is one tap away, and the one chosen stays chosen.
  ASSERT_TRUE(phone.Ok("click #view-toggle"));
  ASSERT_TRUE(phone.Ok("wait_screen ║Ja"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok False");
  EXPECT_TRUE(SameAsCaller(phone, caller));

  // Detached in the middle of the chat (from the screen view's key bar) and
  // attached again: the screen view, and in the chat view the chat so far.
  ASSERT_TRUE(phone.Ok("click #detach"));
  ASSERT_TRUE(phone.Ok("wait_text #state detached"));
  ASSERT_TRUE(phone.Ok("click #nodes tr"));
  ASSERT_TRUE(phone.Ok("wait_screen ║Ja"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok False");
  ASSERT_TRUE(phone.Ok("click #view-toggle"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo Sysop"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Ja"));

  // Ending asks first; "Go on" goes on.
  ASSERT_TRUE(phone.Ok("click #chat-end"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-confirm').hidden"), "ok False");
  ASSERT_TRUE(phone.Ok("click #chat-end-no"));
  EXPECT_EQ(chat.bbs.door->Wait(std::chrono::milliseconds(300)), -1);
  ASSERT_TRUE(phone.Ok("click #chat-end"));
  ASSERT_TRUE(phone.Ok("click #chat-end-yes"));
  EXPECT_EQ(chat.bbs.door->Wait(std::chrono::seconds(15)), 0);

  // The caller's blank is 255 in the log, as from any console.
  const std::string log = chat.Log();
  for (const char* line : {"U: Hallo\xFFSysop\r\n", "S: Moin Erika\r\n", "U: Ja\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// A phone keyboard's typing: a word composed letter by letter, a typo it
// corrects in place (the word selected and replaced), Backspace, a word the
// door replaces. The log holds the final text, the same bytes as the same
// keys typed at `konverso --console` in a terminal give.
TEST(WebChatView, APhoneKeyboardsTypingReachesTheLogAsATerminalConsolesDoes) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneChat chat;
  ASSERT_TRUE(chat.Start());
  Browser& phone = chat.Phone();
  ASSERT_TRUE(phone.Ok("click #chat-input"));
  ASSERT_TRUE(phone.Ok("eval konversoChat.typed().splice(0); return 1"));
  for (const char* command : {
           R"(cdp Input.imeSetComposition {"text":"G","selectionStart":1,"selectionEnd":1})",
           R"(cdp Input.imeSetComposition {"text":"Gu","selectionStart":2,"selectionEnd":2})",
           R"(cdp Input.imeSetComposition {"text":"Gut","selectionStart":3,"selectionEnd":3})",
           R"(cdp Input.insertText {"text":"Gut"})",
           R"(cdp Input.insertText {"text":" "})",
           R"(cdp Input.imeSetComposition {"text":"dsa","selectionStart":3,"selectionEnd":3})",
           R"(cdp Input.imeSetComposition {"text":"ds","selectionStart":2,"selectionEnd":2})",
           R"(cdp Input.imeSetComposition {"text":"dsd","selectionStart":3,"selectionEnd":3})",
           R"(cdp Input.insertText {"text":"dsd"})",
           "eval document.getElementById('chat-input').setSelectionRange(4, 7); return 1",
           R"(cdp Input.insertText {"text":"das"})",
           R"(cdp Input.insertText {"text":" Wettr"})",
           "keys #chat-input \\b",
           R"(cdp Input.insertText {"text":"er mom "})",
       })
    ASSERT_TRUE(phone.Ok(command));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-input').value"),
            "ok Gut das Wetter mom ");
  // The door replaced "mom" on its screen and in the chat view's line.
  ASSERT_TRUE(CallerShows(chat.Caller(), "Gut das Wetter einen Moment bitte"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Sysop: Gut das Wetter einen Moment bitte"));
  // Enter on a word being composed: the keyboard commits it, then the line
  // ends with it.
  for (
      const char* command : {
          R"(cdp Input.imeSetComposition {"text":"ja","selectionStart":2,"selectionEnd":2})",
          R"(cdp Input.dispatchKeyEvent {"type":"rawKeyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13})",
          R"(cdp Input.insertText {"text":"ja"})",
      })
    ASSERT_TRUE(phone.Ok(command));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Sysop: Gut das Wetter einen Moment bitte ja"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-input').value"), "ok ");
  // What the chat view sent, as the names of the keys a terminal sends.
  const std::string typed = phone.Do(
      "eval return konversoChat.typed().join('').split('\\b').join('\\u0001')"
      ".split('\\r').join('\\u0002')");
  ASSERT_TRUE(typed.starts_with("ok ")) << typed;
  const std::string keys = typed.substr(3);
  EXPECT_NE(keys.find('\x01'), std::string::npos) << "no Backspace sent: " << keys;

  // The same keys at a terminal console, in the same chat.
  ASSERT_TRUE(phone.Ok("click #chat-detach"));
  ASSERT_TRUE(phone.Ok("wait_text #state detached"));
  TmuxSession console(kBin + "/konverso --console 1 --home " + chat.bbs.home, chat.bbs.work.path(),
                      80, 27, kUtf8);
  ASSERT_TRUE(console.WaitFor("KONVERSO Sysop-Chat"));
  for (const char c : keys) {
    if (c == '\x01')
      console.SendKey("BSpace");
    else if (c == '\x02')
      console.SendKey("Enter");
    else
      console.TypeText(std::string(1, c));
  }
  // The log keeps the word as typed; the screens showed its replacement.
  const std::string line = "S: Gut das Wetter mom ja\r\n";
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    const std::string log = chat.Log();
    if (log.find(line) != log.rfind(line)) break;
    (void)console.WaitFor("never shown", 0, std::chrono::milliseconds(100));
  }
  const std::string log = chat.Log();
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.rfind(line), first) << "the console's typing gave another line:\n" << log;
}

// On a phone's screen, upright and sideways, the chat view's text is at
// least 16 CSS px and grows with the browser's text size; with the lower
// part taken by the on-screen keyboard the input line and the buttons are
// still on the screen. Its buttons send the door's keys.
TEST(WebChatView, TheChatViewFitsAPhoneAndItsKeyboardAndItsButtonsSendTheDoorsKeys) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneChat chat;
  ASSERT_TRUE(chat.Start());
  Browser& phone = chat.Phone();
  chat.Caller().TypeText("Hallo Sysop, ich habe eine Frage zum Upload");
  chat.Caller().SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo Sysop, ich habe"));
  ASSERT_TRUE(phone.Ok("click #chat-input"));
  ASSERT_TRUE(TypeInChatView(phone, "Sysop", "Moin Erika, was gibt es?"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Sysop: Moin Erika, was gibt es?"));
  chat.Caller().TypeText("Die Datei kommt nicht an");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Die Datei kommt nicht an"));

  struct Case {
    const char* name;
    int width, height;
  } cases[] = {
      {"chat_view_portrait.png", 412, 915},
      {"chat_view_keyboard.png", 412, 560},  // the keyboard takes the lower part
      {"chat_view_landscape.png", 915, 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(phone.Ok(Metrics(c.width, c.height)));
    ASSERT_TRUE(phone.Ok("eval return new Promise((r) => setTimeout(() => r(1), 300))"));
    // Turned sideways a phone keeps the view it had.
    const std::string layout = phone.Do("eval " + std::string(kLayoutJs));
    EXPECT_NE(layout.find("\"h\":" + std::to_string(c.height)), std::string::npos) << layout;
    EXPECT_NE(layout.find("\"outside\":[]"), std::string::npos) << layout;
    EXPECT_GE(TextPx(layout), 16) << layout;
    EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");
    Shot(phone, chat.bbs.work, c.name);
  }
  // The browser's text size set larger: the chat view's text follows.
  ASSERT_TRUE(phone.Ok("eval document.documentElement.style.fontSize = '24px'; return 1"));
  EXPECT_GE(TextPx(phone.Do("eval " + std::string(kLayoutJs))), 24);
  ASSERT_TRUE(phone.Ok("eval document.documentElement.style.fontSize = ''; return 1"));
  ASSERT_TRUE(phone.Ok(Metrics(412, 915)));

  // Each button sends the door's key for it (the door's help screen's);
  // the caller's time shows on the sysop's status line.
  ASSERT_TRUE(phone.Ok("eval konversoChat.typed().splice(0); return 1"));
  struct Button {
    const char* clicks;  // what is tapped, in order
    const char* keys;    // as JSON
    const char* screen;  // what the screen then shows, if anything
  } buttons[] = {
      // After a page the time is on Ctrl-PgUp and Ctrl-PgDn, as the status
      // line says.
      {"#chat-more", R"(["\u001b[5;5~"])", "31 min left"},
      {"#chat-less", R"(["\u001b[6;5~"])", "30 min left"},
      {"#chat-show-templates #chat-templates>button:nth-child(2)", R"(["\u001b2"])", nullptr},
      {"#chat-show-templates #chat-templates>button:nth-child(10)", R"(["\u001b0"])", nullptr},
      {"#chat-show-templates #chat-templates>button:nth-child(11)", R"(["\u001b="])", nullptr},
      {"#chat-show-templates #chat-templates>button:nth-child(12)", R"(["\u001b-"])", nullptr},
      {"#chat-show-pictures #chat-pictures>button:nth-child(1)", R"(["\u001b[1;5P"])", nullptr},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.clicks);
    std::istringstream clicks(b.clicks);
    for (std::string selector; clicks >> selector;) ASSERT_TRUE(phone.Ok("click " + selector));
    EXPECT_EQ(phone.Do("eval return JSON.stringify(konversoChat.typed().splice(0))"),
              std::string("ok ") + b.keys);
    if (b.screen != nullptr) {
      EXPECT_TRUE(phone.Ok(std::string("wait_screen ") + b.screen));
    }
  }
}

}  // namespace
