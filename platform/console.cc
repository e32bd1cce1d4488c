#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"
#include "platform/tty.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::atomic<bool> g_resized{false};

void OnResize(int) { g_resized.store(true); }

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd, UniqueFd owned, Charset charset,
                  const ConsoleOptions& options)
      : in_(in_fd),
        out_(out_fd),
        owned_(std::move(owned)),
        options_(options),
        raw_(std::in_place, in_fd, SignalPolicy::kRestoreAndExit),
        renderer_(charset, /*no_c1=*/charset == Charset::kCp437),
        decoder_(charset) {
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // a wait for a key wakes up to repaint
    sigaction(SIGWINCH, &sa, &old_winch_);
  }

  ~TerminalConsole() override {
    try {
      Close();
    } catch (...) {
      // A terminal that is gone has nothing more to be told.
    }
    sigaction(SIGWINCH, &old_winch_, nullptr);
  }

  void Flush() override {
    if (closed_) return;
    if (g_resized.exchange(false)) renderer_.Invalidate();
    Send(renderer_.Flush(screen_));
  }

  Key ReadKey() override {
    for (;;) {
      if (!keys_.empty()) {
        Key key = keys_.front();
        keys_.pop_front();
        if (key == Key{3, 0}) End("interrupted with Ctrl-C");
        return key;
      }
      if (!input_end_.empty()) End(input_end_);
      if (closed_) End(end_reason_.empty() ? "the terminal was closed" : end_reason_);
      Flush();
      struct pollfd p = {in_, POLLIN, 0};
      int r = poll(&p, 1, decoder_.Pending() ? options_.esc_timeout_ms : -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        End(std::string("cannot wait for keys: ") + strerror(errno));
      }
      std::vector<Key> keys;
      if (r == 0) {
        decoder_.Expire(keys);
      } else {
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0 && errno != EIO) End(std::string("cannot read keys: ") + strerror(errno));
        if (n <= 0) {
          // A raw terminal reads nothing only once it hung up; a pipe at its
          // end. What waited for the Esc timer still counts.
          input_end_ = n < 0 || in_is_tty_ ? "the terminal hung up" : "end of input";
          decoder_.Expire(keys);
        } else {
          decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), keys);
        }
      }
      keys_.insert(keys_.end(), keys.begin(), keys.end());
    }
  }

  void Tone(int hz, int ms) override {
    Flush();
    if (ms <= 0) return;
    if (hz > 0 && options_.sound_device && sound_.Open(100000) &&
        sound_.WriteSquare(hz, int64_t{SoundDevice::kRate} * ms / 1000)) {
      sound_.Drain();  // the tone lasts its time before the program goes on
      return;
    }
    if (hz > 0) Send("\a");
    SystemClock().SleepMs(ms);
  }

 private:
  // Restores the terminal and ends the program with the reason.
  [[noreturn]] void End(const std::string& why) {
    if (end_reason_.empty()) end_reason_ = why;
    try {
      Close();
    } catch (const ProgramEnd&) {
      // Closing a terminal that hung up fails; the first reason stands.
    }
    throw ProgramEnd(1, why);
  }

  // Shows the last screen, leaves the cursor on the row below what it shows
  // and hands the terminal back as it was. Where the screen reaches the
  // terminal's last row, a line end there would scroll its top row away:
  // the cursor goes to the lowest empty row instead, so a message line and
  // the shell's prompt still leave the screen whole.
  void Close() {
    if (closed_) return;
    std::string bytes;
    try {
      Flush();
    } catch (...) {
      closed_ = true;
      raw_.reset();
      throw;
    }
    closed_ = true;
    bool used[kScreenRows + 1] = {};
    int last = 0;
    for (int y = 1; y <= kScreenRows; ++y) {
      for (int x = 1; x <= kScreenCols; ++x) {
        const Cell& c = screen_.At(x, y);
        if (!IsBlankGlyph(c.ch) || (c.attr & 0x70) != 0) used[y] = true;
      }
      if (used[y]) last = y;
    }
    int cols = 0, rows = 0;
    const bool sized = TerminalSize(out_, &cols, &rows);
    bytes = "\x1b[0m";
    if (last > 0 && (!sized || rows > last)) {
      bytes += "\x1b[" + std::to_string(last) + ";1H\r\n";
    } else if (last > 0) {
      int y = last;
      while (y > 1 && used[y]) --y;
      bytes += "\x1b[" + std::to_string(y) + ";1H";
    }
    try {
      Send(bytes);
    } catch (...) {
      raw_.reset();
      throw;
    }
    raw_.reset();
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(out_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          struct pollfd p = {out_, POLLOUT, 0};
          poll(&p, 1, 1000);
          continue;
        }
        closed_ = true;
        raw_.reset();
        if (end_reason_.empty()) end_reason_ = "the terminal hung up";
        throw ProgramEnd(1, end_reason_);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  int in_, out_;
  UniqueFd owned_;  // /dev/tty when the console opened it
  bool in_is_tty_ = isatty(in_) == 1;
  ConsoleOptions options_;
  std::optional<RawMode> raw_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  SoundDevice sound_;
  bool closed_ = false;
  std::string end_reason_;
  std::string input_end_;
  struct sigaction old_winch_ {};
};

std::unique_ptr<Console> OpenTerminal(int in_fd, int out_fd, UniqueFd owned,
                                      const ConsoleOptions& options) {
  int cols = 0, rows = 0;
  if (TerminalSize(out_fd, &cols, &rows) || TerminalSize(in_fd, &cols, &rows)) {
    if (cols < kScreenCols || rows < kScreenRows) {
      throw ProgramEnd(1, "the terminal has " + std::to_string(cols) + " columns and " +
                              std::to_string(rows) + " rows; it needs at least 80 columns and " +
                              "25 rows");
    }
  }
  Charset charset =
      options.charset ? *options.charset : CharsetOfLocale().value_or(Charset::kCp437);
  return std::make_unique<TerminalConsole>(in_fd, out_fd, std::move(owned), charset, options);
}

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole(const ConsoleOptions& options) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    return OpenTerminal(STDIN_FILENO, STDOUT_FILENO, UniqueFd(), options);
  }
  UniqueFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) {
    throw ProgramEnd(1,
                     "no terminal: standard input and output are no terminal and /dev/tty "
                     "cannot be opened");
  }
  const int fd = tty.get();
  return OpenTerminal(fd, fd, std::move(tty), options);
}

std::unique_ptr<Console> OpenTerminalConsoleOn(int in_fd, int out_fd,
                                               const ConsoleOptions& options) {
  return OpenTerminal(in_fd, out_fd, UniqueFd(), options);
}

std::string Console::ReadLine(size_t max_chars) {
  std::string line;
  for (;;) {
    Key key = ReadKey();
    if (key.extended()) continue;
    if (key.ch == '\r') return line;
    if (key.ch == 8) {
      if (line.empty()) continue;
      line.pop_back();
      // Back over the character (onto the row above after a wrap), blank it
      // and stay there.
      int x = screen_.CursorX(), y = screen_.CursorY();
      if (screen_.WrapPending()) {
        // The cursor still stands on the last character of the row.
      } else if (x > 1) {
        --x;
      } else if (y > 1) {
        x = kScreenCols;
        --y;
      }
      screen_.GotoXY(x, y);
      screen_.Put(' ');
      screen_.GotoXY(x, y);
      continue;
    }
    // Controls other than Enter and BS do nothing in a typed line.
    if (key.ch < 0x20 || line.size() >= max_chars) continue;
    line += static_cast<char>(key.ch);
    screen_.Put(key.ch);
  }
}

}  // namespace platform
