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

// From the page's alert to the chat's end on a phone, in the chat view
// alone: the page (attached in the middle of it, the view gets it from the
// door), the answer, both sides' words as typed, a phone keyboard's typing,
// the lines read aloud, a detach and an attach in the middle of the chat,
// the end with its confirmation. The log holds what was meant.
TEST(WebChatView, APhoneAnswersAPageAndChatsInTheChatView) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.StartWeb();
  bbs.StartDoor();
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  caller.TypeText("Frage zum Upload");
  caller.SendKey("Enter");
  ASSERT_TRUE(WaitForFile(bbs.alert_out, "\n"));
  const std::string link = ReadFileBytes(bbs.alert_out);

  Browser phone(bbs.work.path());
  ASSERT_TRUE(phone.Ok("open " + link.substr(0, link.size() - 1) + " 412 915 1"));
  // A narrow screen opens the chat view, with the page so far in it.
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster pages the sysop: Frage zum Upload"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");
  std::string layout = phone.Do("eval " + std::string(kLayoutJs));
  EXPECT_NE(layout.find("\"outside\":[]"), std::string::npos) << layout;
  EXPECT_GE(TextPx(layout), 16) << layout;
  ASSERT_TRUE(phone.Ok("click #chat-answer"));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log The chat begins."));

  // The caller's letters appear as typed, and the line once it ends.
  caller.TypeText("Hal");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Hal"));
  caller.TypeText("lo Sysop");
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo Sysop"));

  // The sysop's words typed in the input line reach the caller and the log.
  ASSERT_TRUE(phone.Ok("click #chat-input"));
  ASSERT_TRUE(phone.Ok("keys #chat-input Moin Erika\\r"));
  ASSERT_TRUE(CallerShows(caller, "Moin Erika"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log : Moin Erika"));

  // A phone keyboard: a word composed letter by letter and committed, a
  // typo the keyboard corrects in place (the word selected and replaced),
  // Backspace in the middle of a composition.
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
           R"(cdp Input.insertText {"text":" Wetter"})",
       })
    ASSERT_TRUE(phone.Ok(command));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-input').value"),
            "ok Gut das Wetter");
  ASSERT_TRUE(CallerShows(caller, "Gut das Wetter"));
  ASSERT_TRUE(phone.Ok("keys #chat-input \\r"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log : Gut das Wetter"));

  // A picture by its name from PICTURES.CFG: the door shows it and says so.
  ASSERT_TRUE(phone.Ok("click #chat-show-pictures"));
  const std::string first = phone.Do(
      "eval return document.querySelector('#chat-pictures button')"
      ".textContent");
  ASSERT_TRUE(first.starts_with("ok ") && first.size() > 3) << first;
  ASSERT_TRUE(phone.Ok("click #chat-pictures button"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Picture shown: " + first.substr(3)));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-pictures').hidden"), "ok True");
  // It stands a moment (keys typed meanwhile are dropped), then the chat.
  ASSERT_TRUE(caller.WaitUntilGone("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));

  // Read aloud: a log region, polite, whose entries are the lines in order.
  const std::string ax = phone.Do("ax_log");
  EXPECT_NE(ax.find("\"live\": \"polite\""), std::string::npos) << ax;
  size_t at = 0;
  for (const std::string& line :
       {std::string("Erika Muster pages the sysop: Frage zum Upload"),
        std::string("The sysop answered the page."), std::string("The chat begins."),
        std::string("Erika Muster: Hallo Sysop"), std::string(": Moin Erika"),
        std::string(": Gut das Wetter"), std::string("Picture shown: ")}) {
    const size_t found = ax.find(line, at);
    EXPECT_NE(found, std::string::npos) << "\"" << line << "\" in order in " << ax;
    if (found != std::string::npos) at = found;
  }
  // A line being typed is not in the log region.
  caller.TypeText("Ja");
  ASSERT_TRUE(phone.Ok("wait_text #chat-typing Erika Muster: Ja"));
  EXPECT_EQ(phone.Do("ax_log").find("Erika Muster: Ja"), std::string::npos);
  caller.SendKey("Enter");
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Ja"));

  // The text grows with the phone's text size (rem).
  ASSERT_TRUE(phone.Ok("eval document.documentElement.style.fontSize = '24px'; return 1"));
  EXPECT_GE(TextPx(phone.Do("eval " + std::string(kLayoutJs))), 24);
  ASSERT_TRUE(phone.Ok("eval document.documentElement.style.fontSize = ''; return 1"));
  Shot(phone, bbs.work, "chat_view_portrait.png");
  // The keyboard takes the lower part: the input and the buttons move up.
  ASSERT_TRUE(phone.Ok(Metrics(412, 560)));
  ASSERT_TRUE(phone.Ok("eval return new Promise((r) => setTimeout(() => r(1), 300))"));
  layout = phone.Do("eval " + std::string(kLayoutJs));
  EXPECT_NE(layout.find("\"h\":560"), std::string::npos) << layout;
  EXPECT_NE(layout.find("\"outside\":[]"), std::string::npos) << layout;
  Shot(phone, bbs.work, "chat_view_keyboard.png");
  // Sideways the chat view stays, the text as large.
  ASSERT_TRUE(phone.Ok(Metrics(915, 412)));
  ASSERT_TRUE(phone.Ok("eval return new Promise((r) => setTimeout(() => r(1), 300))"));
  layout = phone.Do("eval " + std::string(kLayoutJs));
  EXPECT_NE(layout.find("\"outside\":[]"), std::string::npos) << layout;
  EXPECT_GE(TextPx(layout), 16) << layout;
  Shot(phone, bbs.work, "chat_view_landscape.png");
  ASSERT_TRUE(phone.Ok(Metrics(412, 915)));

  // The screen view is one tap away, and back.
  ASSERT_TRUE(phone.Ok("click #view-toggle"));
  ASSERT_TRUE(phone.Ok("wait_screen ║Ja"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok False");
  ASSERT_TRUE(phone.Ok("click #view-toggle"));
  EXPECT_EQ(phone.Do("eval return konversoChat.chatShown()"), "ok True");

  // Detached in the middle of the chat and attached again: the chat so far.
  ASSERT_TRUE(phone.Ok("click #chat-detach"));
  ASSERT_TRUE(phone.Ok("wait_text #state detached"));
  ASSERT_TRUE(phone.Ok("click #nodes tr"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log Erika Muster: Hallo Sysop"));
  ASSERT_TRUE(phone.Ok("wait_text #chat-log : Gut das Wetter"));

  // Ending asks first; "Go on" goes on.
  ASSERT_TRUE(phone.Ok("click #chat-end"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('chat-confirm').hidden"), "ok False");
  ASSERT_TRUE(phone.Ok("click #chat-end-no"));
  EXPECT_EQ(bbs.door->Wait(std::chrono::milliseconds(300)), -1);
  ASSERT_TRUE(phone.Ok("click #chat-end"));
  ASSERT_TRUE(phone.Ok("click #chat-end-yes"));
  EXPECT_EQ(bbs.door->Wait(std::chrono::seconds(15)), 0);

  const std::string log = ReadFileBytes(bbs.home + "/CHAT.LOG");
  // The lines as a terminal console's typing gives them (the caller's blank
  // is 255 in the log): the corrected word as corrected.
  for (const char* line :
       {"U: Hallo\xFFSysop\r\n", "S: Moin Erika\r\n", "S: Gut das Wetter\r\n", "U: Ja\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

}  // namespace
