// The door in a stock xterm on a virtual X display (Xvfb), keys typed with
// xdotool through the X server as a keyboard types them. xterm sends Alt
// keys with the eighth bit set by default; the door asks it for an Esc in
// front, so the sysop's Alt hot keys work without any X resource set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::DoorHome;
using testing_support::ReadFileBytes;
using testing_support::SampleRecord;
using testing_support::TempDir;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

// Starts a program with `env` added; returns its pid. `out_fd`, when not
// -1, becomes the child's descriptor 3.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int out_fd = -1) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out_fd >= 0 && ::dup2(out_fd, 3) < 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// A virtual X display of its own; the server picks a free display number.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                 fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() { Stop(pid_); }
  const std::string& display() const { return display_; }

  // Runs an X client to its end and returns what it printed.
  std::string Run(const std::string& command) const {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display_ + " " + command).c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Waits until the file holds `text`.
bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether `program` is on PATH.
bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(XtermEndToEnd, AltTwoSwitchesTheTemplateInAStockXterm) {
  // ./run installs them; a machine without X programs cannot run this.
  for (const char* program : {"Xvfb", "xterm", "xdotool"})
    if (!Installed(program)) GTEST_SKIP() << program << " is not installed";
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  DoorHome home;
  common::TemplateRecord one = SampleRecord(1), two = SampleRecord(2);
  one.AnsiFile = "EINS.ANS";
  two.AnsiFile = "ZWEI.ANS";
  home.Write("TEMPLATE.CTL", common::EncodeTemplateRecords({one, two}));
  home.Write("EINS.ANS", "\x1b[24;30HVORLAGE-EINS");
  home.Write("ZWEI.ANS", "\x1b[24;30HVORLAGE-ZWEI");
  // xterm logs what it is sent; an empty home keeps the user's X resources out.
  TempDir user;
  const std::string log = user.File("xterm.log");
  const pid_t xterm = Start({"xterm", "-geometry", "80x27", "-l", "-lf", log, "-e", kDoor, "D",
                             "--home", home.dir(), "--local"},
                            {"DISPLAY=" + x.display(), "HOME=" + user.path(), "LANG=C.UTF-8"});
  ASSERT_TRUE(WaitForText(log, "VORLAGE-EINS"));
  const std::string window = x.Run("xdotool search --sync --pid " + std::to_string(xterm));
  ASSERT_FALSE(window.empty());
  x.Run("xdotool windowfocus --sync " + window.substr(0, window.find('\n')));

  x.Run("xdotool key alt+2");
  EXPECT_TRUE(WaitForText(log, "VORLAGE-ZWEI"));
  x.Run("xdotool key Escape");
  int status = -1;
  for (int i = 0; i < 200 && ::waitpid(xterm, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(WIFEXITED(status)) << "the door did not end on Esc";
  if (!WIFEXITED(status)) Stop(xterm);
  const std::string sent = ReadFileBytes(log);
  EXPECT_EQ(sent.find("\x1b[?1036;1039s\x1b[?1036;1039h"), 0u);
  EXPECT_NE(sent.find("\x1b[?1036;1039r"), std::string::npos);
}

}  // namespace
