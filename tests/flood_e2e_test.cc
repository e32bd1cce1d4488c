// A caller who floods the line as fast as the socket takes it while the
// sysop types a line and ends the chat with Esc: at the door's own terminal
// and at a console attached to a door that has none. The sysop's keys all
// count, the line reaches the chat log, the door ends on the Esc; the door
// reads the caller no faster than its input rate (the rest waits in the
// kernel, which stops the sender), so the flood costs it at most a tenth of
// a core (its own CPU time from /proc, so a busy machine does not make it
// fail).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "door/kit/input_budget.h"
#include "testing/child_process.h"
#include "testing/sample_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ReadFileBytes;
using testing_support::TmuxSession;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";
constexpr auto kFloodTime = std::chrono::seconds(5);

// The caller: connects to the door's port and sends letters and blanks as
// fast as the socket takes them until it is told to stop, reading whatever
// the door sends and throwing it away.
class Flood {
 public:
  explicit Flood(int port) {
    const auto give_up = Clock::now() + std::chrono::seconds(15);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      ::close(fd_);
      fd_ = -1;
      if (Clock::now() > give_up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Seconds since the flood began.
  double seconds() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }

 private:
  void Run() {
    std::string slice;
    while (slice.size() < 64 * 1024) slice += "flut und noch mehr flut ";
    char buf[65536];
    t0_ = Clock::now();
    while (!stop_) {
      while (::send(fd_, slice.data(), slice.size(), MSG_NOSIGNAL) > 0) {
      }
      while (::recv(fd_, buf, sizeof buf, 0) > 0) {
      }
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }

  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Clock::time_point t0_ = Clock::now();
};

// The process's CPU time so far, in seconds (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The konverso process that runs below `ancestor` (a tmux pane's shell).
pid_t DoorBelow(pid_t ancestor) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::atoi(name.c_str());
    if (ReadFileBytes("/proc/" + name + "/comm") != "konverso\n") continue;
    for (pid_t p = pid; p > 1;) {
      const std::string stat = ReadFileBytes("/proc/" + std::to_string(p) + "/stat");
      const size_t paren = stat.rfind(')');
      if (paren == std::string::npos) break;
      std::istringstream fields(stat.substr(paren + 2));
      std::string state;
      fields >> state >> p;
      if (p == ancestor) return pid;
    }
  }
  return -1;
}

// The sysop's part, the same at either terminal: a line while the flood
// runs, the flood's share of the door's CPU, then Esc.
struct SysopRun {
  double cpu_share = 0;
  double flood_seconds = 0;
};

SysopRun TypeALineAndEsc(TmuxSession& sysop, Flood& flood, pid_t door) {
  SysopRun run;
  const auto t0 = Clock::now();
  const double cpu0 = CpuSeconds(door);
  sysop.TypeText("hallo trotz flut");
  EXPECT_TRUE(sysop.WaitFor("hallo trotz flut"));
  sysop.SendKey("Enter");
  // The flood goes on for its time, whatever the line took.
  while (Clock::now() - t0 < kFloodTime) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.cpu_share =
      (CpuSeconds(door) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("flood at full socket speed: the door's CPU %.1f%% of a core\n", 100 * run.cpu_share);
  sysop.SendKey("Escape");
  run.flood_seconds = flood.seconds();
  return run;
}

// The caller's letters in the chat log: what the door took in of the flood.
size_t CallerLetters(const std::string& log) {
  size_t letters = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("U: ")) letters += line.size() - 3;
  return letters;
}

void ExpectTheLineAndBounds(const testing_support::SampleHome& home, const SysopRun& run) {
  const std::string log = ReadFileBytes(home.dir.File("CHAT.LOG"));
  EXPECT_NE(log.find("\r\nS: hallo trotz flut\r\n"), std::string::npos) << log.substr(0, 2000);
  // Read at the input rate, a second's worth at once: the caller still
  // chats, and no more comes in than a fast paste.
  const size_t letters = CallerLetters(log);
  EXPECT_GT(letters, 100u);
  EXPECT_LE(static_cast<double>(letters), kit::kCallerInputRate * (run.flood_seconds + 1))
      << "the door read the caller faster than its input rate";
  EXPECT_LE(run.cpu_share, 0.1);
}

TEST(FloodE2E, AtTheDoorsOwnTerminalTheSysopKeepsTheKeyboard) {
  testing_support::SampleHome home;
  const int port = testing_support::FreeLocalPort();
  TmuxSession sysop(
      kDoor + " D --home " + home.dir.path() + " --listen 127.0.0.1:" + std::to_string(port),
      home.dir.path(), 80, 28);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a caller"));
  const pid_t door = DoorBelow(
      std::atoi(sysop.Run({"display-message", "-p", "-t", "0.0", "#{pane_pid}"}).c_str()));
  ASSERT_GT(door, 0);
  Flood flood(port);
  ASSERT_TRUE(flood.connected());
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
  const SysopRun run = TypeALineAndEsc(sysop, flood, door);
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  ExpectTheLineAndBounds(home, run);
}

TEST(FloodE2E, AtAnAttachedConsoleTheSysopKeepsTheKeyboard) {
  testing_support::SampleHome home;
  const std::string console_dir = home.dir.File("console");
  {
    std::ofstream ini(home.dir.File("RADU.INI"), std::ios::app);
    ini << "\r\n[console]\r\ndir = " << console_dir << "\r\n";
  }
  const int port = testing_support::FreeLocalPort();
  // A door with no terminal: it listens for a console.
  const pid_t door = ::fork();
  if (door == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(home.dir.File("door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setsid();
    if (::chdir(home.dir.path().c_str()) != 0) _exit(126);
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    ::execl(kDoor.c_str(), "konverso", "D", "--home", home.dir.path().c_str(), "--listen",
            listen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Flood flood(port);
  ASSERT_TRUE(flood.connected());
  for (int i = 0; i < 500 && !std::filesystem::exists(console_dir + "/node1.sock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TmuxSession sysop(kDoor + " --console 1 --home " + home.dir.path(), home.dir.path(), 80, 27,
                    {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat")) << ReadFileBytes(home.dir.File("door.out"));
  const SysopRun run = TypeALineAndEsc(sysop, flood, door);
  EXPECT_EQ(testing_support::WaitChild(door, std::chrono::seconds(15)), 0);
  ExpectTheLineAndBounds(home, run);
}

}  // namespace
