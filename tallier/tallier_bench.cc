// tallier beside its peers and its floor, on the same generated chat log
// (1 GiB unless told otherwise, in the page cache) in the same run: `grep
// -c` and `rg -c` for the header lines (their counts going to a file, as
// GNU grep stops at the first match when its output is /dev/null), and a
// bare scan that only reads the file in 1 MiB reads and finds every 0xB3
// with memchr (the least any search for the header's box character can
// cost), also over a mapping. The rounds alternate the programs, and each
// figure is the best of its rounds: wall time and CPU time (user and
// system), and their ratios. tallier's peak memory is shown next to its peak
// on a 16 MiB log (it streams, so the two should be alike).
//
//   tallier_bench [--size MIB] [--rounds N] [--tallier PROGRAM]
//
// The log goes into a directory of its own under $TMPDIR (else /tmp) and is
// deleted at the end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Child {
  double seconds = 0;
  double cpu = 0;  // user and system
  long max_rss_kib = 0;
  int status = -1;
  std::string out;
};

// Runs argv in `dir` with stdout captured and waits for exactly this child,
// so its rusage is its own.
Child Run(const std::vector<std::string>& argv, const std::string& dir) {
  std::string out_path = dir + "/.bench-out";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(121);
  }
  Child c;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  c.max_rss_kib = usage.ru_maxrss;
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  FILE* f = std::fopen(out_path.c_str(), "rb");
  if (f != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) c.out.append(buf, n);
    std::fclose(f);
  }
  return c;
}

// A chat log as the door writes it: header blocks of some hundred callers,
// each followed by a chat of a few to a few dozen lines, now and then one
// longer than 255 characters. Returns the number of header blocks.
uint64_t WriteChatLog(const std::string& path, uint64_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static char buf[1 << 20];
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  const std::string rule(72, '\xC4');
  const std::string top = "\xC9\xCD" + rule + "\xFE\r\n\xB3 Sysop : Der Sysop\r\n";
  const std::string tail =
      "\xB3 Datum : Mittwoch, DEN 07.02.1996\r\n\xB3 Zeit  : 09:05:03 UHR\r\n"
      "\xC8\xCD" +
      rule + "\xFE\r\n";
  const std::string words = "hallo wie geht es dir heute ganz gut danke und selbst ";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  uint64_t written = 0, headers = 0;
  while (written < bytes) {
    std::string block =
        top + "\xB3 User  : Anrufer Nummer " + std::to_string(next() % 700) + "\r\n" + tail;
    int lines = static_cast<int>(next() % 40);
    for (int i = 0; i < lines; ++i) {
      std::string text = words.substr(next() % 20, 10 + next() % 30);
      if (next() % 50 == 0) text.append(300, 'x');
      block += (i % 2 ? "U: " : "S: ") + text + "\r\n";
    }
    std::fwrite(block.data(), 1, block.size(), f);
    written += block.size();
    ++headers;
  }
  if (std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return headers;
}

long TotalFromOutput(const std::string& out) {
  const std::string label = "Gesamtzahl aller Chats ............. ";
  size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + label.size());
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs `scan` in this process and measures it as Run measures a child; the
// count it returns goes into `out`.
Child Measure(const std::function<uint64_t()>& scan) {
  Child c;
  const double cpu = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  c.out = std::to_string(scan());
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpu = CpuSeconds() - cpu;
  c.status = 0;
  return c;
}

uint64_t CountBoxes(const char* p, const char* end) {
  uint64_t n = 0;
  while ((p = static_cast<const char*>(std::memchr(p, 0xB3, static_cast<size_t>(end - p))))) {
    ++n;
    ++p;
  }
  return n;
}

// Every 0xB3 of the file, found by memchr in 1 MiB reads.
uint64_t ReadScan(const std::string& path) {
  static char buf[1 << 20];
  int fd = open(path.c_str(), O_RDONLY);
  uint64_t n = 0;
  ssize_t got;
  while (fd >= 0 && (got = read(fd, buf, sizeof buf)) > 0) n += CountBoxes(buf, buf + got);
  if (fd >= 0) close(fd);
  return n;
}

// The same over a mapping of the file, 2 MiB at a time.
uint64_t MappedScan(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return 0;
  const uint64_t size = static_cast<uint64_t>(st.st_size), part = 2 << 20;
  uint64_t n = 0;
  for (uint64_t at = 0; at < size; at += part) {
    const size_t length = static_cast<size_t>(std::min(part, size - at));
    void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(at));
    if (p == MAP_FAILED) break;
    n += CountBoxes(static_cast<const char*>(p), static_cast<const char*>(p) + length);
    munmap(p, length);
  }
  close(fd);
  return n;
}

bool Installed(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string g_dir;  // removed at the end, or when the bench is interrupted

void RemoveDir() {
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

void OnSignal(int sig) {
  RemoveDir();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

struct Figure {
  Figure(const char* name, std::function<Child()> run, std::function<bool(const Child&)> check)
      : name(name), run(std::move(run)), check(std::move(check)) {}
  const char* name;
  std::function<Child()> run;
  std::function<bool(const Child&)> check;
  Child best;
  bool any = false;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 1024;
  int rounds = 5;
  std::string tallier = std::string(KONVERSO_BINARY_DIR) + "/tallier";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tallier") == 0 && i + 1 < argc) {
      tallier = argv[++i];
      continue;
    }
    char* end = nullptr;
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
        (mib = std::strtoull(argv[++i], &end, 10)) > 0 && *end == '\0') {
      continue;
    }
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
        (rounds = std::atoi(argv[++i])) > 0) {
      continue;
    }
    std::fprintf(stderr, "usage: %s [--size MIB] [--rounds N] [--tallier PROGRAM]\n", argv[0]);
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/konverso-tallier-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = tmpl;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnSignal);
  const std::string dir = g_dir;
  const std::string log = dir + "/CHAT.LOG";
  {
    FILE* cfg = std::fopen((dir + "/CHATSTAT.CFG").c_str(), "wb");
    std::fputs("LOGFILE       CHAT.LOG\r\nMAKEANSI      J\r\nANSIFILE      STAT.ANS\r\n", cfg);
    std::fclose(cfg);
  }
  int rc = 0;
  auto run_tallier = [&] {
    std::filesystem::remove(dir + "/CHATSTAT.DAT");
    return Run({tallier}, dir);
  };

  // The peak on a small log first.
  uint64_t headers = WriteChatLog(log, uint64_t{16} << 20);
  const long small_rss = run_tallier().max_rss_kib;

  headers = WriteChatLog(log, mib << 20);
  const uint64_t boxes = 4 * headers;  // the generator's header blocks hold four each
  // Totals stop at 32767, as the data file holds them.
  const long expected = headers > 32767 ? 32767 : static_cast<long>(headers);
  auto count_is = [](uint64_t want) {
    return [want](const Child& c) { return std::strtoull(c.out.c_str(), nullptr, 10) == want; };
  };
  std::vector<Figure> figures;
  figures.push_back({"tallier", run_tallier, [&](const Child& c) {
                       return c.status == 0 && TotalFromOutput(c.out) == expected;
                     }});
  figures.push_back({"grep -c",
                     [&] {
                       return Run({"grep", "-c", "-a", "^\xB3 User  : ", "CHAT.LOG"}, dir);
                     },
                     count_is(headers)});
  if (Installed("rg")) {
    figures.push_back({"rg -c",
                       [&] {
                         return Run({"rg", "-c", "-a", "(?-u)^\\xB3 User  : ", "CHAT.LOG"}, dir);
                       },
                       count_is(headers)});
  }
  figures.push_back(
      {"read+memchr", [&] { return Measure([&] { return ReadScan(log); }); }, count_is(boxes)});
  figures.push_back(
      {"mmap+memchr", [&] { return Measure([&] { return MappedScan(log); }); }, count_is(boxes)});
  ReadScan(log);  // into the page cache
  for (int round = 0; round < rounds; ++round) {
    for (Figure& f : figures) {
      Child c = f.run();
      if (!f.check(c)) {
        std::printf("%s ended with %d and printed \"%.60s\"\n", f.name, c.status, c.out.c_str());
        rc = 1;
      }
      if (!f.any || c.seconds < f.best.seconds) f.best.seconds = c.seconds;
      if (!f.any || c.cpu < f.best.cpu) f.best.cpu = c.cpu;
      f.best.max_rss_kib = std::max(f.best.max_rss_kib, c.max_rss_kib);
      f.any = true;
    }
  }
  const double log_mib = static_cast<double>(mib);
  std::printf("chat log: %.0f MiB in the page cache, %llu header blocks, best of %d rounds\n",
              log_mib, static_cast<unsigned long long>(headers), rounds);
  std::printf("                 wall      MiB/s      CPU   tallier/it (wall, CPU)\n");
  const Figure& t = figures[0];
  for (const Figure& f : figures) {
    std::printf("  %-12s %6.3f s %8.0f  %6.3f s", f.name, f.best.seconds, log_mib / f.best.seconds,
                f.best.cpu);
    if (&f != &t) {
      std::printf("   %5.2f  %5.2f", t.best.seconds / f.best.seconds, t.best.cpu / f.best.cpu);
    }
    std::printf("\n");
  }
  if (!Installed("rg")) std::printf("  rg -c        not installed (Debian's ripgrep)\n");
  std::printf("tallier's peak memory: %ld KiB (16 MiB log: %ld KiB)\n", t.best.max_rss_kib,
              small_rss);
  RemoveDir();
  return rc;
}
