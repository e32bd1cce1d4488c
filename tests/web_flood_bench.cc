// What a flood of slow connections costs the web console: `konverso --web`
// at the usual limit of 1,024 descriptors, soft and hard, and 1,100
// connections from one address that send half a request and reopen as soon
// as they are dropped (tests/slow_flood.h, the flood of the end-to-end
// test). Once the flood holds its connections, the web process's CPU time
// (user and system, from /proc) over the run is its share of a core,
// printed beside the most it may take. Meanwhile the page is fetched on a
// connection of its own every 100 to 200 ms (at random: a fixed beat would
// keep step with the listening socket's rests), as the sysop's browser
// would, with how many came and how long they took (a new connection waits
// out the listening socket's rest after a round of refusals, a tenth of a
// second at most).
//
//   web_flood_bench [--seconds S] [--connections N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "slow_flood.h"
#include "testing/service.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ReadFileBytes;

const std::string kBin = KONVERSO_BINARY_DIR;
// The web console degrades under the flood: it goes on serving on at most
// a quarter of a core, the rest left to the doors. (It took a whole core
// while it refused the flood one connection at a time; it takes about 0.15
// now.)
constexpr double kMostCores = 0.25;

// The process's CPU time so far (user and system), in seconds.
double CpuSeconds(pid_t pid) {
  std::istringstream in(ReadFileBytes("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // The name, field 2, is in parentheses and may hold spaces: skip past it.
  std::getline(in, field, ')');
  for (int i = 3; i <= 13 && in >> field;) ++i;
  unsigned long long user = 0, system = 0;
  in >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The page on a new connection; its time in milliseconds, or a negative
// number when it did not come within five seconds.
double FetchPage(int port) {
  const auto t0 = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto end = t0 + std::chrono::seconds(5);
  while (answer.find("</html>") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!answer.starts_with("HTTP/1.1 200") || answer.find("</html>") == std::string::npos) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int connections = 1100;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--connections") == 0) connections = std::atoi(argv[i + 1]);
  }
  // The flood's own sockets.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < static_cast<rlim_t>(connections) + 64) {
    std::printf("skipped: a hard descriptor limit of %llu, below the flood's %d\n",
                static_cast<unsigned long long>(files.rlim_max), connections);
    return 0;
  }
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  testing_support::TempDir work;
  const std::string home = work.File("chat"), console = work.File("console");
  if (std::system((kBin + "/konverso --init " + home + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "konverso --init failed\n");
    return 1;
  }
  std::filesystem::create_directory(console);
  const std::string ini = ReadFileBytes(home + "/RADU.INI");
  testing_support::WriteFileBytes(home + "/RADU.INI", ini + "\n[console]\ndir = " + console + "\n");
  const std::string log = work.File("web.log");
  // The service runs it with exec: its process is the web console itself.
  testing_support::Service web(
      "prlimit --nofile=1024:1024 " + kBin + "/konverso --web 127.0.0.1:0 --home " + home, log,
      work.path());
  if (!testing_support::WaitForFile(log, "makes another\n")) {
    std::fprintf(stderr, "the web console did not start:\n%s", ReadFileBytes(log).c_str());
    return 1;
  }
  int port = 0;
  std::istringstream lines(ReadFileBytes(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t code = line.find("?code=");
    if (code == std::string::npos) continue;
    const size_t colon = line.rfind(':', code);
    port = std::atoi(line.c_str() + colon + 1);
  }
  if (port <= 0) {
    std::fprintf(stderr, "no address in the web console's output:\n%s", ReadFileBytes(log).c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<int> open{0};
  std::atomic<long> reopened{0};
  std::thread flood(web_console_support::SlowFlood, port, connections, &stop, &open, &reopened);
  for (int i = 0; i < 500 && open < connections * 9 / 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A moment for the first round of shedding to settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const double cpu0 = CpuSeconds(web.pid());
  const long reopened0 = reopened;
  const auto t0 = Clock::now();
  std::vector<double> pages;
  int failed = 0;
  std::mt19937 random(28);
  while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
    const auto next = Clock::now() + std::chrono::milliseconds(100 + random() % 100);
    const double ms = FetchPage(port);
    if (ms < 0)
      ++failed;
    else
      pages.push_back(ms);
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cores = (CpuSeconds(web.pid()) - cpu0) / wall;
  const long churn = reopened - reopened0;
  const int held = open;
  stop = true;
  flood.join();
  const bool alive = web.Wait(std::chrono::milliseconds(0)) == -1;

  std::sort(pages.begin(), pages.end());
  std::printf("web console, %d slow reopening connections at 1,024 descriptors, %.0f s:\n",
              connections, wall);
  std::printf("  web process CPU   %.3f of a core   (floor: at most %.2f)%s\n", cores, kMostCores,
              cores <= kMostCores ? "" : "   ABOVE");
  std::printf("  flood             %d connections open, %.0f reopened a second\n", held,
              static_cast<double>(churn) / wall);
  if (pages.empty())
    std::printf("  page              none of %d came\n", failed);
  else
    std::printf("  page              %zu of %zu came, median %.1f ms, worst %.1f ms\n",
                pages.size(), pages.size() + static_cast<size_t>(failed), pages[pages.size() / 2],
                pages.back());
  std::printf("  stderr            %zu bytes%s\n", ReadFileBytes(log).size(),
              alive ? "" : "   (the web console ended)");
  return alive ? 0 : 1;
}
