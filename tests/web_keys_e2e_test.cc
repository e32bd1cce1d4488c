// The web console's screen view on a phone, with real programs: the door as
// a service behind the BBS launcher, the real telnet client as the caller,
// `konverso --web` on loopback and a headless Chromium with a touch screen
// as the sysop. The key bar's keys and the keys typed on the phone's
// keyboard reach the door (what the caller's terminal shows), the keys that
// end the chat ask first, both orientations fit, and the page finds its
// node again after the web console went away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/service.h"
#include "testing/tmux.h"
#include "web_console_support.h"

namespace {

using namespace web_console_support;  // NOLINT(google-build-using-namespace)

const std::string kShots = "/work/shots/c30keys";

// A screenshot under the test's folder, and a copy for a person to look at.
void Shot(Browser& browser, const Bbs& bbs, const std::string& name) {
  const std::string path = bbs.work.File(name);
  EXPECT_TRUE(browser.Ok("screenshot " + path));
  std::error_code ec;
  if (std::filesystem::is_directory(kShots, ec))
    std::filesystem::copy_file(path, kShots + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

// Templates 1 to 10, each with a picture that names it.
void WriteTemplates(const Bbs& bbs) {
  const std::string dir = bbs.home + "/templates/";
  std::vector<common::TemplateRecord> records;
  for (int16_t n = 1; n <= 10; ++n) {
    common::TemplateRecord r = testing_support::SampleRecord(n);
    r.AnsiFile = "T" + std::to_string(n) + ".ANS";
    testing_support::WriteFileBytes(dir + r.AnsiFile,
                                    "\x1b[24;30HVorlage Nummer " + std::to_string(n));
    records.push_back(r);
  }
  testing_support::WriteFileBytes(dir + "TEMPLATE.CTL", common::EncodeTemplateRecords(records));
}

// The door paging on node 1, answered on a phone (or, `touch` false, a
// desktop's browser) opened on the alert's link: the chat of template 1.
struct PhoneInChat {
  Bbs bbs;
  std::unique_ptr<TmuxSession> caller;
  std::unique_ptr<Browser> phone;

  explicit PhoneInChat(const std::string& size = "412 915", bool touch = true) {
    WriteTemplates(bbs);
    bbs.StartWeb();
    bbs.StartDoor();
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + std::to_string(bbs.port),
                                           bbs.work.path(), 80, 25, kUtf8);
    EXPECT_TRUE(caller->WaitFor("Enter ruft den Sysop"));
    caller->TypeText("Kurze Frage");
    caller->SendKey("Enter");
    EXPECT_TRUE(WaitForFile(bbs.alert_out, "\n"));
    std::string link = ReadFileBytes(bbs.alert_out);
    link.pop_back();
    phone = std::make_unique<Browser>(bbs.work.path());
    EXPECT_TRUE(phone->Ok("open " + link + " " + size + (touch ? " 1" : " 0")));
    EXPECT_TRUE(phone->Ok("wait_screen Press C to Chat / A to Abort"));
    EXPECT_TRUE(ShowScreenView(*phone));
    EXPECT_TRUE(phone->Ok("click #key-c"));
    EXPECT_TRUE(caller->WaitFor("Vorlage Nummer 1"));
    EXPECT_TRUE(phone->Ok("wait_screen Vorlage Nummer 1"));
  }
  // Keys typed on the phone's keyboard, committed as it commits them, each
  // once the cursor moved for the one before (the door drops keys that
  // come while it handles one, as a typist's never do).
  ::testing::AssertionResult Type(const std::string& text) {
    const std::string cursor =
        "const b = window.konverso.terminal().buffer.active; return b.cursorX + ',' + b.cursorY";
    for (char c : text) {
      const std::string before = phone->Do("eval " + cursor);
      if (auto r = phone->Ok("insert " + std::string(1, c)); !r) return r;
      if (auto r = phone->Ok("wait_js return (() => { " + cursor + " })() !== '" +
                             before.substr(3) + "'");
          !r)
        return r << " after " << c;
    }
    return ::testing::AssertionSuccess();
  }
  // What the page sent the door since the last call, as JSON strings.
  std::string Sent() {
    const std::string got = phone->Do(
        "eval const s = window.__sent || []; window.__sent = []; return JSON.stringify(s)");
    return got.starts_with("ok ") ? got.substr(3) : got;
  }
  void RecordSent() {
    EXPECT_TRUE(
        phone->Ok("eval window.__sent = []; const send = WebSocket.prototype.send;"
                  "WebSocket.prototype.send = function (d) {"
                  "  if (typeof d !== 'string') window.__sent.push(new TextDecoder().decode(d));"
                  "  return send.call(this, d); }; return 1"));
  }
};

TEST(WebKeys, CtrlAndAltKeysFromThePhoneReachTheDoor) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneInChat chat;
  TmuxSession& caller = *chat.caller;
  caller.TypeText("Anrufer");
  ASSERT_TRUE(chat.phone->Ok("wait_screen Anrufer"));

  // Ctrl armed on the key bar, then c on the phone's keyboard (committed at
  // once, and as a composing keyboard commits it): Ctrl-C clears the
  // sysop's own window and nothing else.
  for (const char* how : {"insert", "compose"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(chat.Type("Entwurf"));
    ASSERT_TRUE(caller.WaitFor("Entwurf"));
    ASSERT_TRUE(chat.phone->Ok("click [data-mod=ctrl]"));
    EXPECT_EQ(chat.phone->Do("eval return document.querySelector('[data-mod=ctrl]')"
                             ".getAttribute('aria-pressed')"),
              "ok true");
    ASSERT_TRUE(chat.phone->Ok(std::string(how) + " c"));
    EXPECT_TRUE(caller.WaitUntilGone("Entwurf"));
    EXPECT_TRUE(caller.WaitFor("Anrufer"));
    EXPECT_EQ(chat.phone->Do("eval return document.querySelector('[data-mod=ctrl]')"
                             ".getAttribute('aria-pressed')"),
              "ok false");
  }

  // Alt-0 from the key bar: template 10.
  ASSERT_TRUE(chat.phone->Ok("click #key-alt-0"));
  ASSERT_TRUE(caller.WaitFor("Vorlage Nummer 10"));
  ASSERT_TRUE(chat.phone->Ok("wait_screen Vorlage Nummer 10"));

  // Alt-C draws the chat screen anew: both windows' text goes, the
  // template stays.
  caller.TypeText("Anrufer");
  ASSERT_TRUE(chat.Type("Notiz"));
  ASSERT_TRUE(caller.WaitFor("Notiz"));
  ASSERT_TRUE(caller.WaitFor("Anrufer"));
  ASSERT_TRUE(chat.phone->Ok("click #key-alt-c"));
  EXPECT_TRUE(caller.WaitUntilGone("Notiz"));
  EXPECT_TRUE(caller.WaitUntilGone("Anrufer"));
  EXPECT_TRUE(caller.WaitFor("Vorlage Nummer 10"));

  // Ctrl-R sends the whole screen to the caller again: what the caller's
  // terminal receives from now on holds the template's picture once more.
  const std::string received = chat.bbs.work.File("caller.out");
  caller.Run({"pipe-pane", "-o", "-t", "0.0", "cat > " + received});
  ASSERT_TRUE(chat.phone->Ok("click #key-ctrl-r"));
  EXPECT_TRUE(WaitForFile(received, "Vorlage Nummer 10"));
  caller.Run({"pipe-pane", "-t", "0.0"});

  // Every key of the door's help screen and of the kit's status line, as
  // the page sends it; the door's key decoder reads these bytes as the
  // keys (its own tests).
  chat.RecordSent();
  struct Case {
    std::vector<std::string> taps;
    std::string typed;  // then on the phone's keyboard
    std::string sent;   // as JSON
  };
  const std::vector<Case> cases = {
      {{"#key-ctrl-c"}, "", "[\"\\u0003\"]"},
      {{"#key-ctrl-r"}, "", "[\"\\u0012\"]"},
      {{"[data-mod=ctrl]"}, "r", "[\"\\u0012\"]"},
      {{"[data-mod=ctrl]"}, "R", "[\"\\u0012\"]"},
      {{"#key-alt-r"}, "", "[\"\\u001br\"]"},
      {{"#key-alt-9"}, "", "[\"\\u001b9\"]"},
      {{"#key-alt-minus"}, "", "[\"\\u001b-\"]"},
      {{"#key-alt-equals"}, "", "[\"\\u001b=\"]"},
      {{"#key-alt-a"}, "", "[\"\\u001ba\"]"},
      {{"#key-alt-t"}, "", "[\"\\u001bt\"]"},
      {{"#key-alt-m"}, "", "[\"\\u001bm\"]"},
      {{"#key-alt-s"}, "", "[\"\\u001bs\"]"},
      {{"#key-alt-h"}, "", "[\"\\u001bh\"]"},
      {{"[data-mod=alt]"}, "0", "[\"\\u001b0\"]"},
      {{"[data-mod=alt]"}, "-", "[\"\\u001b-\"]"},
      {{"[data-mod=alt]", "#key-c"}, "", "[\"\\u001bc\"]"},
      {{"[data-mod=ctrl]", "[data-fn=\"1\"]"}, "", "[\"\\u001b[1;5P\"]"},
      {{"[data-mod=shift]", "[data-fn=\"10\"]"}, "", "[\"\\u001b[21;2~\"]"},
      {{"[data-mod=alt]", "[data-fn=\"5\"]"}, "", "[\"\\u001b[15;3~\"]"},
      {{"[data-fn=\"9\"]"}, "", "[\"\\u001b[20~\"]"},
      {{"#key-up"}, "", "[\"\\u001b[A\"]"},
      {{"#key-ctrl-pgdn"}, "", "[\"\\u001b[6;5~\"]"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& tap : c.taps) {
      what += tap + " ";
      ASSERT_TRUE(chat.phone->Ok("click " + tap));
    }
    if (!c.typed.empty()) {
      ASSERT_TRUE(chat.phone->Ok("insert " + c.typed));
    }
    EXPECT_EQ(chat.Sent(), c.sent) << what << c.typed;
  }
}

TEST(WebKeys, AKeyThatEndsTheChatAsksFirstOnAPhone) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneInChat chat;
  Browser& phone = *chat.phone;
  chat.RecordSent();
  // Esc from the key bar, and Alt then q typed (the kit's Alt-Q): each
  // asks, and Cancel sends nothing.
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"click #key-esc"},
                                               {"click #key-alt-q"},
                                               {"click [data-mod=alt]", "insert q"}}) {
    SCOPED_TRACE(keys.back());
    for (const std::string& k : keys) ASSERT_TRUE(phone.Ok(k));
    ASSERT_TRUE(phone.Ok("wait_text #confirm goes back to the BBS"));
    EXPECT_EQ(phone.Do("eval return document.getElementById('confirm').hidden"), "ok False");
    EXPECT_EQ(chat.Sent(), "[]");
    ASSERT_TRUE(phone.Ok("click #confirm-no"));
    EXPECT_EQ(phone.Do("eval return document.getElementById('confirm').hidden"), "ok True");
    EXPECT_EQ(chat.Sent(), "[]");
  }
  // The chat goes on: a key typed after them reaches the caller.
  ASSERT_TRUE(chat.Type("noch da"));
  ASSERT_TRUE(chat.caller->WaitFor("noch da"));
  ASSERT_TRUE(phone.Ok("type \\r"));
  EXPECT_EQ(chat.bbs.door->Wait(std::chrono::milliseconds(0)), -1);

  // Confirmed, Esc ends the chat.
  ASSERT_TRUE(phone.Ok("click #key-esc"));
  ASSERT_TRUE(phone.Ok("wait_text #confirm goes back to the BBS"));
  ASSERT_TRUE(phone.Ok("click #confirm-yes"));
  EXPECT_EQ(chat.bbs.door->Wait(std::chrono::seconds(15)), 0);
  ASSERT_TRUE(phone.Ok("wait_text #state the door ended"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('confirm').hidden"), "ok True");
  const std::string log = ReadFileBytes(chat.bbs.home + "/CHAT.LOG");
  EXPECT_NE(log.find("noch da"), std::string::npos) << log;
}

// The boxes of the terminal, of the key bar and of each of its keys, as
// "ok W H left,top,right,bottom ..." and the keys' smallest width and
// height.
const char* const kBoxes =
    "eval const box = (e) => { const r = e.getBoundingClientRect();"
    "  return [r.left, r.top, r.right, r.bottom].map(Math.round).join(','); };"
    "const keys = [...document.querySelectorAll('#keys button')];"
    "const w = Math.min(...keys.map((b) => b.getBoundingClientRect().width));"
    "const h = Math.min(...keys.map((b) => b.getBoundingClientRect().height));"
    "const out = keys.filter((b) => { const r = b.getBoundingClientRect();"
    "  return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight; });"
    "return [innerWidth, innerHeight, box(document.querySelector('#terminal .xterm-screen')),"
    "  box(document.getElementById('keys')), keys.length, Math.floor(w), Math.floor(h),"
    "  out.map((b) => b.textContent).join('|') || '-'].join(' ')";

TEST(WebKeys, TheScreenViewFitsAPhoneEitherWayRoundWithAScreenReaderMode) {
  SKIP_WITHOUT_THE_PAGE();
  struct Case {
    std::string size;
    bool touch;
    int min_font;  // the terminal's letters, in CSS pixels, at least
  };
  // A phone either way round, and a laptop's screen.
  for (const Case& c :
       std::vector<Case>{{"412 915", true, 8}, {"915 412", true, 11}, {"1280 720", false, 13}}) {
    SCOPED_TRACE(c.size);
    PhoneInChat chat(c.size, c.touch);
    chat.caller->TypeText("Hallo Sysop");
    ASSERT_TRUE(chat.phone->Ok("wait_screen Hallo Sysop"));
    ASSERT_TRUE(chat.Type("Moin"));
    ASSERT_TRUE(chat.caller->WaitFor("Moin"));
    const std::string boxes = chat.phone->Do(kBoxes);
    int w = 0, h = 0, tl = 0, tt = 0, tr = 0, tb = 0, kl = 0, kt = 0, kr = 0, kb = 0, keys = 0;
    int key_w = 0, key_h = 0;
    char out[256] = "";
    ASSERT_EQ(std::sscanf(boxes.c_str(), "ok %d %d %d,%d,%d,%d %d,%d,%d,%d %d %d %d %255s", &w, &h,
                          &tl, &tt, &tr, &tb, &kl, &kt, &kr, &kb, &keys, &key_w, &key_h, out),
              14)
        << boxes;
    EXPECT_GE(tl, 0) << boxes;
    EXPECT_GE(tt, 0) << boxes;
    EXPECT_LE(tr, w) << boxes;
    EXPECT_LE(tb, h) << boxes;
    EXPECT_GE(kl, 0) << boxes;
    EXPECT_LE(kr, w) << boxes;
    EXPECT_LE(kb, h) << boxes;
    EXPECT_STREQ(out, "-") << "keys outside the screen: " << boxes;
    EXPECT_GE(keys, 44) << boxes;
    // No tiny keys: a finger's width and height.
    EXPECT_GE(key_w, 36) << boxes;
    EXPECT_GE(key_h, 40) << boxes;
    // 80 columns of at least min_font pixels: the terminal as large as the
    // room allows.
    EXPECT_GE(tr - tl, 80 * c.min_font * 6 / 10) << boxes;
    std::string shot = c.size;
    shot[shot.find(' ')] = 'x';
    Shot(*chat.phone, chat.bbs, "screen_view_" + shot + ".png");
    if (!c.touch) continue;

    // The question before Esc, with its two buttons on the screen.
    ASSERT_TRUE(chat.phone->Ok("click #key-esc"));
    ASSERT_TRUE(chat.phone->Ok("wait_text #confirm goes back to the BBS"));
    EXPECT_EQ(
        chat.phone->Do("eval return ['confirm-yes', 'confirm-no'].every((id) => {"
                       "  const r = document.getElementById(id).getBoundingClientRect();"
                       "  return r.top >= 0 && r.bottom <= innerHeight && r.height >= 44; })"),
        "ok True");
    Shot(*chat.phone, chat.bbs, "confirm_esc_" + shot + ".png");
    ASSERT_TRUE(chat.phone->Ok("click #confirm-no"));

    // The screen reader mode: off at first, on with a tap, and kept for the
    // next visit of this browser.
    if (c.size != "915 412") continue;
    EXPECT_EQ(chat.phone->Do("eval return !!document.querySelector('.xterm-accessibility')"),
              "ok False");
    ASSERT_TRUE(chat.phone->Ok("click #reader"));
    ASSERT_TRUE(chat.phone->Ok("wait_text .xterm-accessibility Hallo Sysop"));
    EXPECT_EQ(chat.phone->Do("eval return document.getElementById('reader')"
                             ".getAttribute('aria-pressed')"),
              "ok true");
    ASSERT_TRUE(chat.phone->Ok("eval location.reload(); return 1"));
    ASSERT_TRUE(chat.phone->Ok("wait_screen Hallo Sysop"));
    ASSERT_TRUE(chat.phone->Ok("wait_text .xterm-accessibility Hallo Sysop"));
    EXPECT_EQ(chat.phone->Do("eval return window.konverso.terminal().options.screenReaderMode"),
              "ok True");
    ASSERT_TRUE(chat.phone->Ok("click #reader"));
    EXPECT_EQ(chat.phone->Do("eval return localStorage.getItem('konverso-screen-reader')"), "ok 0");
    EXPECT_EQ(chat.phone->Do("eval return window.konverso.terminal().options.screenReaderMode"),
              "ok False");
  }
}

TEST(WebKeys, ThePageFindsItsNodeAgainAfterTheWebConsoleWasAway) {
  SKIP_WITHOUT_THE_PAGE();
  PhoneInChat chat;
  Bbs& bbs = chat.bbs;
  Browser& phone = *chat.phone;
  const int port = bbs.WebPort();
  const std::string restart = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(phone.Ok("eval window.__same_page = 'yes'; return 1"));
  const std::string credential =
      phone.Do("eval return localStorage.getItem('konverso-credential')");

  // Away while the node is attached: the page says so and tries again; the
  // list behind it is marked as not up to date.
  bbs.web.reset();
  ASSERT_TRUE(phone.Ok("wait_text #state the connection was lost; attaching again"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('console').className"), "ok lost");
  EXPECT_EQ(phone.Do("eval return document.getElementById('list').className"), "ok stale");
  // Back: the same page on the same node, without a new pairing, and the
  // keys reach the door again.
  bbs.StartWeb(restart);
  ASSERT_TRUE(phone.Ok("wait_js return document.getElementById('console').className === ''"))
      << phone.Do("eval return document.getElementById('state').textContent") << "\n"
      << ReadFileBytes(bbs.home + "/SYSTEM.LOG");
  ASSERT_TRUE(phone.Ok("wait_screen Vorlage Nummer 1"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('state').textContent"), "ok node 1");
  EXPECT_EQ(phone.Do("eval return window.__same_page"), "ok yes");
  EXPECT_EQ(phone.Do("eval return localStorage.getItem('konverso-credential')"), credential);
  ASSERT_TRUE(chat.Type("wieder da"));
  ASSERT_TRUE(chat.caller->WaitFor("wieder da"));
  EXPECT_TRUE(SameAsCaller(phone, *chat.caller));

  // Away while the list shows: its rows are shown as not up to date until
  // it is back.
  ASSERT_TRUE(phone.Ok("click #detach"));
  ASSERT_TRUE(phone.Ok(NodesRow("chat")));
  bbs.web.reset();
  ASSERT_TRUE(phone.Ok("wait_text #stale Not up to date: the web console does not answer since"));
  EXPECT_EQ(phone.Do("eval return document.getElementById('list').className"), "ok stale");
  Shot(phone, bbs, "list_stale_412x915.png");
  bbs.StartWeb(restart);
  ASSERT_TRUE(phone.Ok("wait_js return document.getElementById('list').className === ''"));
  EXPECT_TRUE(phone.Ok(NodesRow("chat")));
  EXPECT_EQ(phone.Do("eval return document.getElementById('stale').hidden"), "ok True");

  // Away while attached, and the door ends meanwhile: back, the page says
  // so and shows the list.
  ASSERT_TRUE(phone.Ok("click #nodes tr"));
  ASSERT_TRUE(phone.Ok("wait_screen wieder da"));
  bbs.web.reset();
  ASSERT_TRUE(phone.Ok("wait_text #state attaching again"));
  chat.caller.reset();  // the caller hangs up
  EXPECT_NE(bbs.door->Wait(std::chrono::seconds(15)), -1);
  bbs.StartWeb(restart);
  ASSERT_TRUE(phone.Ok("wait_text #state the door on node 1 ended while the connection was lost"));
  Shot(phone, bbs, "node_ended_412x915.png");
  EXPECT_EQ(phone.Do("eval return document.getElementById('console').hidden"), "ok True");
  EXPECT_EQ(phone.Do("eval return document.getElementById('list').hidden"), "ok False");
  EXPECT_EQ(phone.Do("eval return window.__same_page"), "ok yes");
}

}  // namespace
