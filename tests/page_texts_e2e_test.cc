// The web console's page in the board's language: a language file named by
// RADU.INI [texts] file gives the page's own texts (the list's head, a
// node's state, the tab's title, the key bar) in a headless Chromium, the
// keys the file lacks keep their English, and the page never shows its
// English first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"
#include "web_console_support.h"

namespace {

using namespace web_console_support;  // NOLINT(google-build-using-namespace)

TEST(PageTexts, ThePageSpeaksTheBoardsLanguageFile) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  // UTF-8, as an editor saves it; the page gets it in UTF-8 again.
  testing_support::WriteFileBytes(bbs.home + "/TEXTS.LNG",
                                  "charset = UTF-8\n"
                                  "web.list.node = \"Knoten\"\n"
                                  "web.list.caller = \"Anrufer\"\n"
                                  "web.state.other = \"wartet\"\n"
                                  "web.list.attached = \" (Konsole dran)\"\n"
                                  "web.title.node = \"Knoten {node} \xC2\xB7 konverso\"\n"
                                  "web.key_detach = \"L\xC3\xB6sen\"\n");
  bbs.AddSettings("[texts]\nfile = TEXTS.LNG\n");
  bbs.StartWeb();
  ASSERT_FALSE(bbs.url.empty());
  bbs.StartDoor();
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));

  Browser browser(bbs.work.path());
  ASSERT_TRUE(browser.Ok("open " + bbs.url + " 1280 900 0"));
  ASSERT_TRUE(browser.Ok(NodesRow("wartet")));
  EXPECT_EQ(browser.Do("eval return document.querySelector('#list thead').textContent"),
            "ok KnotenAnruferStateReasonSince");
  // The English went before the page was first drawn: texts.js came first.
  EXPECT_EQ(browser.Do("eval return document.readyState + ' ' + "
                       "typeof globalThis.konversoBoardTexts"),
            "ok complete object");
  // For a look: the list in the board's words.
  const std::string shot = bbs.work.File("page_texts_list.png");
  EXPECT_TRUE(browser.Ok("screenshot " + shot));
  std::error_code ec;
  std::filesystem::create_directories("/work/shots/c33", ec);
  std::filesystem::copy_file(shot, "/work/shots/c33/page_texts_list.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(browser.Ok("click #nodes tr"));
  ASSERT_TRUE(browser.Ok("wait_screen Enter ruft den Sysop"));
  EXPECT_EQ(browser.Do("eval return document.title"), "ok Knoten 1 \u00B7 konverso");
  EXPECT_EQ(browser.Do("eval return document.querySelector('#detach').textContent"),
            "ok L\u00F6sen");
}

}  // namespace
