// tallier against `grep -c` for the header lines, on the same generated chat
// log in the same run: wall time of each (the best of a few runs, the log in
// the page cache, grep's count going to a file, as GNU grep stops at the
// first match when its output is /dev/null), their ratio, and tallier's peak
// memory next to its peak on a 16 MiB log (it streams, so the two should be
// alike).
//
//   tallier_bench [--size MIB]   the log's size, 256 MiB unless given
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Child {
  double seconds = 0;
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

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 256;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
        (mib = std::strtoull(argv[++i], &end, 10)) > 0 && *end == '\0') {
      continue;
    }
    std::fprintf(stderr, "usage: %s [--size MIB]\n", argv[0]);
    return 2;
  }
  std::string tmpl = std::string(KONVERSO_BINARY_DIR) + "/tallier-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string tallier = std::string(KONVERSO_BINARY_DIR) + "/tallier";
  {
    FILE* cfg = std::fopen((dir + "/CHATSTAT.CFG").c_str(), "wb");
    std::fputs("LOGFILE       CHAT.LOG\r\nMAKEANSI      J\r\nANSIFILE      STAT.ANS\r\n", cfg);
    std::fclose(cfg);
  }
  const uint64_t small_size = uint64_t{16} << 20;
  const uint64_t size = mib << 20;
  int rc = 0;
  long small_rss = 0;
  for (uint64_t log_size : {small_size, size}) {
    uint64_t headers = WriteChatLog(dir + "/CHAT.LOG", log_size);
    // Totals stop at 32767, as the data file holds them.
    const long expected = headers > 32767 ? 32767 : static_cast<long>(headers);
    const bool measured = log_size == size;
    Child best_t, best_g;
    for (int round = 0; round < (measured ? 3 : 1); ++round) {
      std::filesystem::remove(dir + "/CHATSTAT.DAT");
      Child t = Run({tallier}, dir);
      long total = TotalFromOutput(t.out);
      if (t.status != 0 || total != expected) {
        std::printf("tallier ended with %d and counted %ld, expected %ld\n", t.status, total,
                    expected);
        rc = 1;
      }
      if (round == 0 || t.seconds < best_t.seconds) best_t = t;
      if (!measured) break;
      Child g = Run({"grep", "-c", "-a", "^\xB3 User  : ", "CHAT.LOG"}, dir);
      uint64_t grep_count = std::strtoull(g.out.c_str(), nullptr, 10);
      if (grep_count != headers) {
        std::printf("grep -c counted %llu, expected %llu\n",
                    static_cast<unsigned long long>(grep_count),
                    static_cast<unsigned long long>(headers));
        rc = 1;
      }
      if (round == 0 || g.seconds < best_g.seconds) best_g = g;
    }
    if (!measured) {
      small_rss = best_t.max_rss_kib;
      continue;
    }
    double log_mib = static_cast<double>(size) / (1 << 20);
    std::printf("chat log:     %.0f MiB, %llu header blocks\n", log_mib,
                static_cast<unsigned long long>(headers));
    std::printf("tallier:      %6.3f s  %7.0f MiB/s  peak %ld KiB (16 MiB log: peak %ld KiB)\n",
                best_t.seconds, log_mib / best_t.seconds, best_t.max_rss_kib, small_rss);
    std::printf("grep -c:      %6.3f s  %7.0f MiB/s  peak %ld KiB\n", best_g.seconds,
                log_mib / best_g.seconds, best_g.max_rss_kib);
    std::printf("tallier/grep: %6.2f\n", best_t.seconds / best_g.seconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
