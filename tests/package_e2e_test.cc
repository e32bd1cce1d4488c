// The Debian package as a sysop gets it: made with cpack from this build,
// unpacked with dpkg-deb into a temporary root, and the programs run from
// there: a program directory set up with --init, the door started from
// another directory with that one as its home, a chat with the real telnet
// client, then tallier over the chat log as cron would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TmuxSession;

// Runs a shell command; its stdout and stderr, and *status its exit status.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(PackageEndToEnd, UnpackedPackageSetsUpADirectoryAndRunsAChat) {
#ifdef KONVERSO_SANITIZED
  GTEST_SKIP() << "the package is made from the normal build";
#endif
  TempDir work;
  int status = 0;
  std::string out = Shell("cpack -G DEB --config '" KONVERSO_BINARY_DIR "/CPackConfig.cmake' -B '" +
                              work.File("pkg") + "'",
                          &status);
  ASSERT_EQ(status, 0) << out;
  out = Shell("ls " + work.File("pkg") + "/*.deb", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string deb = out.substr(0, out.find('\n'));

  // The runtime libraries the programs link, and nothing to build with.
  const std::string depends = Shell("dpkg-deb -f '" + deb + "' Depends", &status);
  ASSERT_EQ(status, 0) << depends;
  for (const char* lib : {"libtelnet2", "libinih1", "libasound2", "libstdc++6", "libc6"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing in: " << depends;
  for (const char* tool : {"-dev", "cmake", "gcc ", "g++", "ninja", "gtest", "libvterm"})
    EXPECT_EQ(depends.find(tool), std::string::npos) << tool << " in: " << depends;
  // The guide's list of them is the package's, the C and C++ runtimes
  // aside: each `libNAME` the guide's "At run time" paragraph names.
  const std::string guide = ReadFileBytes(KONVERSO_SOURCE_DIR "/docs/sysop-guide.md");
  const size_t from = guide.find("At run time");
  ASSERT_NE(from, std::string::npos);
  const std::string paragraph = guide.substr(from, guide.find("\n\n", from) - from);
  std::set<std::string> named, depended;
  for (size_t at = 0; (at = paragraph.find("`lib", at)) != std::string::npos;) {
    const size_t end = paragraph.find('`', at + 1);
    named.insert(paragraph.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  std::istringstream list(depends);
  for (std::string entry; std::getline(list, entry, ',');) {
    entry.erase(0, entry.find_first_not_of(' '));
    entry = entry.substr(0, entry.find_first_of(" \n"));
    if (entry != "libc6" && entry != "libstdc++6" && entry != "libgcc-s1") depended.insert(entry);
  }
  EXPECT_EQ(named, depended) << paragraph;
  // The summary, then the long text with each line indented by one blank.
  EXPECT_EQ(Shell("dpkg-deb -f '" + deb + "' Description", &status),
            "sysop-to-caller chat door for BBS systems\n"
            " konverso is a split-screen chat door: the BBS starts it for one caller,\n"
            " it pages the sysop and runs the chat. layouter edits its templates,\n"
            " tallier counts the chats in its chat log.\n");

  const std::string root = work.File("root");
  out = Shell("dpkg-deb -x '" + deb + "' '" + root + "'", &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* program : {"konverso", "layouter", "tallier"})
    EXPECT_TRUE(Executable(root + "/usr/bin/" + program)) << program;
  for (const char* page :
       {"man1/konverso.1", "man1/layouter.1", "man1/tallier.1", "man5/konverso.5"}) {
    // gzip'ed, and still the page: man reads it as it is.
    const std::string gz = root + "/usr/share/man/" + page + ".gz";
    out = Shell("gzip -dc '" + gz + "' | cmp - '" KONVERSO_SOURCE_DIR "/man/" +
                    std::filesystem::path(page).filename().string() + "'",
                &status);
    EXPECT_EQ(status, 0) << page << ": " << out;
  }
  for (const char* doc : {"sysop-guide.md", "copyright"})
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/share/doc/konverso/" + doc)) << doc;
#ifdef KONVERSO_WEB_PAGE_BUILT
  // The web console's page, each file with its gzip'ed copy.
  for (const char* f : {"index.html", "konverso.js", "konverso.css", "messages.js", "chat_view.js",
                        "key_bar.js", "xterm.js", "xterm.css"}) {
    const std::string file = root + "/usr/share/konverso/web/" + f;
    out = Shell("gzip -dc '" + file + ".gz' | cmp - '" + file + "'", &status);
    EXPECT_EQ(status, 0) << f << ": " << out;
  }
#endif

  const std::string home = work.File("chat");
  out = Shell("'" + root + "/usr/bin/konverso' --init '" + home + "'", &status);
  ASSERT_EQ(status, 0) << out;

  // The BBS starts the door in a node directory of its own.
  const std::string node_dir = work.File("node1");
  std::filesystem::create_directory(node_dir);
  const int port = testing_support::FreeLocalPort();
  TmuxSession sysop(
      root + "/usr/bin/konverso D --home " + home + " --listen 127.0.0.1:" + std::to_string(port),
      node_dir, 80, 28);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a caller"));
  TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port), node_dir, 80, 25);
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  // Each key once the door shows what the last one did: a key that comes
  // while the door handles one is dropped.
  sysop.TypeText("hallo");
  ASSERT_TRUE(sysop.WaitFor("hallo"));
  sysop.SendKey("Enter");
  ASSERT_TRUE(testing_support::WaitForFile(home + "/CHAT.LOG", "S: hallo\r\n"));
  ASSERT_TRUE(caller.WaitFor("hallo"));
  caller.TypeText("tach");
  ASSERT_TRUE(sysop.WaitFor("tach"));
  caller.SendKey("Enter");
  ASSERT_TRUE(testing_support::WaitForFile(home + "/CHAT.LOG", "U: tach\r\n"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  const std::string log = ReadFileBytes(home + "/CHAT.LOG");
  EXPECT_NE(log.find("S: hallo\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("U: tach\r\n"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_empty(node_dir));

  // tallier from cron: counts the chat once and empties the log.
  out = Shell("cd '" + home + "' && '" + root + "/usr/bin/tallier' </dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ReadFileBytes(home + "/CHAT.LOG"), "");
  EXPECT_TRUE(std::filesystem::exists(home + "/CHATSTAT.DAT"));
  EXPECT_TRUE(std::filesystem::exists(home + "/ansi/CHATSTAT.ANS"));
}

}  // namespace
