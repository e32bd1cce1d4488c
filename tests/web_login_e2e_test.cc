// The web console's lasting login, in headless Chromium on a phone's
// screen: a paired browser stays paired across its own restart (the same
// profile), a restart of the web console and a console directory removed
// and made again (the alert's link comes back with it); a new token ends
// every pairing and every link; a pairing not used for [web] login_days is
// refused, and the page says why and what to do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"
#include "web_console_support.h"

namespace {

using namespace web_console_support;  // NOLINT(google-build-using-namespace)

int RunKonverso(const std::string& args, std::string* out) {
  FILE* p = ::popen((kBin + "/konverso " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  return WEXITSTATUS(::pclose(p));
}

// The link `konverso --web --pair` prints (a code of the running web
// console's key); empty when it prints none.
std::string PairLink(const Bbs& bbs, const std::string& name = "") {
  std::string out;
  if (RunKonverso("--web --pair " + name + " --home " + bbs.home, &out) != 0) return "";
  const size_t at = out.find(bbs.Base() + "?code=");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Until `path` exists (the web console looks once a second), ten seconds
// at most.
bool Appears(const std::string& path) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (std::filesystem::exists(path)) return true;
  return false;
}

// The page loaded again in the same browser; what waits next sees only the
// new page's words.
std::string Reload() {
  return "eval document.querySelectorAll('#empty, #state, #refused-title').forEach((e) => "
         "{ e.textContent = ''; }); location.reload(); return 1";
}

void Screenshot(Browser& browser, const Bbs& bbs, const std::string& name) {
  const std::string path = bbs.work.File(name);
  ASSERT_TRUE(browser.Ok("screenshot " + path));
  std::error_code ignored;
  std::filesystem::create_directories("/work/shots/c30login", ignored);
  std::filesystem::copy_file(path, "/work/shots/c30login/" + name,
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

constexpr const char* kListed = "wait_text #empty No door waits for a console.";

TEST(WebLogin, APairingOutlastsTheBrowserTheWebConsoleAndTheConsoleDirectory) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.StartWeb();
  const std::string at = "127.0.0.1:" + std::to_string(bbs.WebPort());
  const std::string profile = bbs.work.File("phone-profile");
  Browser browser(bbs.work.path());
  ASSERT_TRUE(browser.Ok("open " + bbs.url + " 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok("wait_text #state paired as \"browser-1\""));
  ASSERT_TRUE(browser.Ok(kListed));

  // The browser quit and started again on its profile: a bookmark opens.
  ASSERT_TRUE(browser.Ok("close"));
  ASSERT_TRUE(browser.Ok("open " + bbs.Base() + " 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok(kListed));

  // The web console started again: the pairing holds, and a link printed
  // before the restart pairs another browser after it.
  const std::string before = PairLink(bbs, "desk");
  ASSERT_FALSE(before.empty());
  bbs.web->Signal(SIGTERM);
  ASSERT_EQ(bbs.web->Wait(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(std::filesystem::exists(bbs.console + "/web.url")) << "removed at its end";
  bbs.StartWeb(at);
  ASSERT_TRUE(browser.Ok(Reload()));
  ASSERT_TRUE(browser.Ok(kListed));
  const std::string desk_profile = bbs.work.File("desk-profile");
  ASSERT_TRUE(browser.Ok("open " + before + " 1280 900 0 " + desk_profile));
  ASSERT_TRUE(browser.Ok("wait_text #state paired as \"desk\""));
  // Nothing of the web console's secrets is in the console directory.
  for (const auto& e : std::filesystem::directory_iterator(bbs.console))
    EXPECT_EQ(e.path().filename(), "web.url");

  // The console directory removed while no door runs, and made again by
  // the door that the next caller starts: the alert's link is back in it,
  // and opens the paging node on the paired phone.
  std::filesystem::remove_all(bbs.console);
  bbs.StartDoor();
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  ASSERT_TRUE(Appears(bbs.console + "/web.url"));
  struct stat st;
  ASSERT_EQ(::stat((bbs.console + "/web.url").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(WaitForFile(bbs.web_log, "was made anew; the link file is in it again"));
  caller.TypeText("Hilfe");
  caller.SendKey("Enter");
  ASSERT_TRUE(WaitForFile(bbs.alert_out, "\n"));
  const std::string alert = ReadFileBytes(bbs.alert_out);
  ASSERT_TRUE(alert.starts_with(bbs.Base() + "?code=")) << alert;
  ASSERT_TRUE(browser.Ok("open " + alert.substr(0, alert.size() - 1) + " 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok("wait_screen Press C to Chat / A to Abort"));
  EXPECT_EQ(browser.Do("eval return window.konverso.browser()"), "ok browser-1")
      << "paired already: the code is spent unused";

  // Forgotten while its list is open, the phone's next tap on a node
  // gets the page that says so, not a lost connection.
  ASSERT_TRUE(browser.Ok("click #chat-detach"));
  ASSERT_TRUE(browser.Ok(NodesRow("Erika Muster")));
  std::string out;
  ASSERT_EQ(RunKonverso("--web --forget browser-1 --home " + bbs.home, &out), 0) << out;
  ASSERT_TRUE(browser.Ok("click #nodes tr"));
  ASSERT_TRUE(
      browser.Ok("wait_text #refused-why This browser has no pairing, or it was forgotten."));

  // A new token (the web console killed before, its link file left
  // behind): the desk and a link printed before open nothing.
  const std::string old_link = PairLink(bbs);
  ASSERT_FALSE(old_link.empty());
  bbs.web.reset();
  bbs.web_log = bbs.work.File("web-new-token.log");
  bbs.web =
      std::make_unique<Service>(kBin + "/konverso --web " + at + " --new-token --home " + bbs.home,
                                bbs.web_log, bbs.work.path());
  ASSERT_TRUE(WaitForFile(bbs.web_log, "makes another\n"));
  EXPECT_NE(ReadFileBytes(bbs.web_log).find("every link opens nothing"), std::string::npos);
  ASSERT_TRUE(browser.Ok("open " + bbs.Base() + "?node=1 1280 900 0 " + desk_profile));
  ASSERT_TRUE(
      browser.Ok("wait_text #refused-why This browser has no pairing, or it was forgotten."));
  ASSERT_TRUE(browser.Ok("open " + old_link + " 412 915 1"));
  ASSERT_TRUE(browser.Ok("wait_text #refused-why The link was used already or has expired"));
  out.clear();
  ASSERT_EQ(RunKonverso("--web --list-browsers --home " + bbs.home, &out), 0) << out;
  EXPECT_EQ(out, "no browser is paired\n");
}

// Moves every pairing in web.browsers `days` back in time, as if the
// browsers had last been seen then.
void AgePairings(const std::string& file, int days) {
  std::istringstream lines(ReadFileBytes(file));
  std::string text;
  const long then = static_cast<long>(::time(nullptr)) - days * 86400L;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) {
      text += line + "\n";
      continue;
    }
    std::istringstream words(line);
    std::string hash, paired, seen, name;
    words >> hash >> paired >> seen >> name;
    text += hash + " " + std::to_string(then) + " " + std::to_string(then) + " " + name + "\n";
  }
  testing_support::WriteFileBytes(file, text);
  ::chmod(file.c_str(), 0600);
}

TEST(WebLogin, AnExpiredOrUnknownBrowserGetsAPageThatSaysWhatToDo) {
  SKIP_WITHOUT_THE_PAGE();
  Bbs bbs;
  bbs.AddSettings("[web]\nlogin_days = 2\n");
  bbs.StartWeb();
  const std::string at = "127.0.0.1:" + std::to_string(bbs.WebPort());
  const std::string profile = bbs.work.File("phone-profile");
  Browser browser(bbs.work.path());
  ASSERT_TRUE(browser.Ok("open " + bbs.url + " 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok(kListed));

  // Last seen three days ago: a bookmark of a node shows why it opens
  // nothing, on the phone's screen, and how to pair again.
  bbs.web.reset();
  AgePairings(bbs.home + "/web.browsers", 3);
  bbs.StartWeb(at);
  ASSERT_TRUE(browser.Ok("close"));
  ASSERT_TRUE(browser.Ok("open " + bbs.Base() + "?node=1 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok("wait_text #refused-title This browser's login has expired"));
  ASSERT_TRUE(browser.Ok("wait_text #refused-why It was not used for 2 days"));
  ASSERT_TRUE(browser.Ok("wait_text #refused open the link of the next page alert here"));
  ASSERT_TRUE(browser.Ok("wait_text #refused konverso --web --pair NAME --home DIR"));
  EXPECT_EQ(browser.Do("eval return document.querySelector('#list').hidden && "
                       "document.querySelector('#console').hidden"),
            "ok True");
  // Made for the phone: nothing wider than its screen, the words large.
  EXPECT_EQ(browser.Do("eval return document.documentElement.scrollWidth <= innerWidth"),
            "ok True");
  EXPECT_EQ(browser.Do("eval return parseFloat(getComputedStyle("
                       "document.querySelector('#refused-why')).fontSize) >= 16"),
            "ok True");
  Screenshot(browser, bbs, "expired-412x915.png");
  EXPECT_TRUE(WaitForFile(bbs.home + "/SYSTEM.LOG",
                          "the browser \"browser-1\" from 127.0.0.1 was not seen for 2 days"));
  std::string out;
  ASSERT_EQ(RunKonverso("--web --list-browsers --home " + bbs.home, &out), 0) << out;
  EXPECT_NE(out.find("(expired: pair it again)"), std::string::npos) << out;

  // A browser that was never paired, at the same bookmark.
  ASSERT_TRUE(browser.Ok("open " + bbs.Base() + "?node=1 412 915 1"));
  ASSERT_TRUE(browser.Ok("wait_text #refused-title This browser is not paired"));
  ASSERT_TRUE(
      browser.Ok("wait_text #refused-why This browser has no pairing, or it was forgotten."));
  Screenshot(browser, bbs, "not-paired-412x915.png");

  // A new link pairs the expired phone again, under its name.
  const std::string link = PairLink(bbs);
  ASSERT_FALSE(link.empty());
  ASSERT_TRUE(browser.Ok("open " + link + " 412 915 1 " + profile));
  ASSERT_TRUE(browser.Ok("wait_text #state paired as \"browser-1\""));
  ASSERT_TRUE(browser.Ok(kListed));
}

}  // namespace
