/*
 * Drives terminal programs inside a detached tmux server: keys go in through send-keys or a paste
 * buffer, and screens come back as text through capture-pane. The methods build argument lists
 * that Run quotes and hands to a shell, and the waiting ones poll the screen or a status file
 * until a deadline. The socket name set by the constructor picks the server that later calls
 * reach; the status directory holds one file for each pane whose program has ended.
 */
#include "testing/tmux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/unique_fd.h"
#include "testing/temp_dir.h"

namespace testing_support {
namespace {

// Quotes one argument for sh.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
    // quote and opens the string again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Returns what the command wrote to stdout; callers that want its error text add 2>&1. `status`
// gets the raw wait status from pclose, where 0 means a normal exit with code 0.
std::string RunShell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed: " + cmd);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status != nullptr) *status = st;
  return out;
}

// The process ID keeps socket names apart between test processes, this counter within one.
std::atomic<int> session_counter{0};

}  // namespace

TmuxSession::TmuxSession(const std::string& command, const std::string& cwd, int cols, int rows,
                         const std::vector<std::string>& env) {
  socket_ = "konverso-test-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
  std::string dir = (std::filesystem::temp_directory_path() / (socket_ + "-XXXXXX")).string();
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  status_dir_ = dir;
  std::string env_prefix;
  for (const auto& e : env) env_prefix += Quote(e) + " ";
  // Without TMUX in the environment this also works from inside a tmux session; -L selects a
  // separate server and -f /dev/null keeps the user's settings out. The escaped semicolon reaches
  // tmux as its command separator, and with the status line off its row belongs to the pane.
  std::string cmd = "env -u TMUX " + env_prefix + "tmux -L " + Quote(socket_) +
                    " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
                    std::to_string(rows) + " -c " + Quote(cwd) + " " + Quote(Wrapped(command, 0)) +
                    " \\; set-option -g status off";
  int status = 0;
  std::string out = RunShell(cmd + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("tmux failed: " + out);
}

// The pane's shell waits for the program itself and leaves its exit status
// in a file, then keeps the pane (and its last screen) as it was: how soon
// tmux notices a program's end varies with the machine's load, a file does
// not.
std::string TmuxSession::Wrapped(const std::string& command, int pane) const {
  // The parentheses make a subshell, so an exit inside the command still leaves the outer shell to
  // write the status.
  return "(" + command + "); echo $? > " + Quote(StatusFile(pane)) + "; exec sleep 86400";
}

std::string TmuxSession::StatusFile(int pane) const {
  return status_dir_ + "/pane" + std::to_string(pane) + ".status";
}

TmuxSession::~TmuxSession() {
  // This also ends the panes' sleeps, which would otherwise keep the session open for a day.
  RunShell("tmux -L " + Quote(socket_) + " kill-server 2>/dev/null");
  std::error_code ec;
  std::filesystem::remove_all(status_dir_, ec);
}

std::string TmuxSession::target(int pane) const { return "0." + std::to_string(pane); }

std::string TmuxSession::Run(const std::vector<std::string>& tmux_args) {
  std::string cmd = "tmux -L " + Quote(socket_);
  for (const auto& a : tmux_args) cmd += " " + Quote(a);
  return RunShell(cmd + " 2>&1");
}

int TmuxSession::SplitPane(const std::string& command, const std::string& cwd) {
  const int pane = next_pane_++;
  std::string out = Run({"split-window", "-d", "-t", "0", "-c", cwd, "-P", "-F", "#{pane_index}",
                         Wrapped(command, pane)});
  // tmux prints the index it gave the new pane. It must equal the number counted here, because the
  // status file and later targets are named by that number.
  if (std::atoi(out.c_str()) != pane) throw std::runtime_error("unexpected pane: " + out);
  return pane;
}

void TmuxSession::SendKey(const std::string& tmux_key, int pane) {
  Run({"send-keys", "-t", target(pane), tmux_key});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void TmuxSession::TypeText(const std::string& text, int pane) {
  // One key at a time, as a person types, so that a test can wait for each
  // key's effect. UTF-8 sequences stay whole.
  for (size_t i = 0; i < text.size();) {
    // The first byte of a sequence tells its length: 0xC3 starts two bytes, 0xE2 three and 0xF0
    // four.
    size_t len = 1;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    // A lone ";" would end tmux's command instead of being typed.
    const std::string key = text.substr(i, len);
    Run({"send-keys", "-t", target(pane), "-l", key == ";" ? "\\;" : key});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    i += len;
  }
}

void TmuxSession::Paste(const std::string& text, int pane) {
  // The -- ends the options, so text that begins with a dash is still taken as text.
  Run({"set-buffer", "-b", "paste", "--", text});
  // -r: line ends go as they are; -d: the buffer is gone after it.
  Run({"paste-buffer", "-r", "-d", "-b", "paste", "-t", target(pane)});
}

std::vector<std::string> TmuxSession::Capture(int pane) {
  std::string out = Run({"capture-pane", "-p", "-t", target(pane)});
  std::vector<std::string> rows;
  std::istringstream in(out);
  std::string line;
  // Trailing spaces go, so a row can be compared without padding it to the screen's width. Blank
  // rows stay as empty strings, which keeps the index equal to the screen row.
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

// With -e the escape sequences for colours stay in, and the text comes back as one string, neither
// split nor trimmed.
std::string TmuxSession::CaptureWithColours(int pane) {
  return Run({"capture-pane", "-p", "-e", "-t", target(pane)});
}

// Searches row by row, so text that wraps onto the next row is not found. The screen is read
// before the clock, so even a zero timeout gets one look.
bool TmuxSession::WaitFor(const std::string& text, int pane, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    for (const auto& row : Capture(pane)) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool TmuxSession::WaitUntilGone(const std::string& text, int pane,
                                std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    bool shown = false;
    for (const auto& row : Capture(pane)) shown = shown || row.find(text) != std::string::npos;
    if (!shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Text already on the screen counts as shown. Input that is merely slower than 700 ms is typed
// again and can so arrive twice.
bool TmuxSession::TypeUntilShown(const std::string& text, int pane, int tries) {
  for (int i = 0; i < tries; ++i) {
    TypeText(text, pane);
    if (WaitFor(text, pane, std::chrono::milliseconds(700))) return true;
  }
  return false;
}

// Goes by the status file, since the pane outlives its program. The file exists as soon as the
// shell opens it, so this can turn false just before WaitExit can read the number.
bool TmuxSession::Alive(int pane) { return !std::filesystem::exists(StatusFile(pane)); }

int TmuxSession::WaitExit(int pane, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::string status = ReadFileBytes(StatusFile(pane));
    // The file is there once the shell opened it; the number and its line
    // end follow in one write.
    if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  // No exit status can be mistaken for this: the shell writes 0 to 255.
  return -1;
}

int FreeLocalPort() {
  const platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket
  // closes on return, so the caller can bind the number, but nothing reserves it until then.
  addr.sin_port = 0;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("bind failed");
  socklen_t len = sizeof addr;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace testing_support
