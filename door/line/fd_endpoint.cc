#include "door/line/fd_endpoint.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/tty.h"

namespace kit {
namespace {

constexpr size_t kReadSlice = 64 * 1024;

// What the kernel still holds of the door's output: not sent, or sent and
// not yet acknowledged by the caller; -1 when it cannot tell.
int Unacknowledged(int fd) {
  int n = 0;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

int SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void Restore(int fd, int flags) {
  if (fd >= 0 && flags >= 0) ::fcntl(fd, F_SETFL, flags);
}

}  // namespace

FdEndpoint::FdEndpoint(platform::UniqueFd fd, platform::Charset charset, bool fold_cr)
    : FdEndpoint(fd.get(), fd.get(), charset, fold_cr) {
  owned_ = std::move(fd);
}

FdEndpoint::FdEndpoint(int in_fd, int out_fd, platform::Charset charset, bool fold_cr)
    : in_fd_(in_fd), out_fd_(out_fd), charset_(charset), fold_cr_(fold_cr) {
  // Descriptors shared with the BBS get their flags back in Release().
  in_flags_ = SetNonBlocking(in_fd_);
  if (out_fd_ != in_fd_) out_flags_ = SetNonBlocking(out_fd_);
}

FdEndpoint::~FdEndpoint() { Release(0); }

void FdEndpoint::FoldCr(std::string& bytes, size_t from) {
  size_t kept = from;
  for (size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    bytes[kept++] = c;
  }
  bytes.resize(kept);
}

std::string FdEndpoint::Read(bool* closed) {
  std::string bytes;
  ReadInto(bytes, kReadSlice, closed);
  return bytes;
}

size_t FdEndpoint::ReadInto(std::string& out, size_t max, bool* closed) {
  *closed = false;
  if (hung_up_ || failed_ || in_fd_ < 0) {
    *closed = true;
    return 0;
  }
  // One buffer for every read: a read neither grows nor gives back memory.
  if (raw_.size() < kReadSlice) raw_.resize(kReadSlice);
  // Held (max 0): the line said it ended while the kit did not read it; what
  // it still holds is a flood's rest, read and dropped until the end shows.
  const bool to_the_end = max == 0;
  for (int reads = 0;; ++reads) {
    ssize_t n;
    do {
      n = ::read(in_fd_, raw_.data(), to_the_end ? raw_.size() : std::min(max, raw_.size()));
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      *closed = true;  // end of input, hang-up or reset
      failed_ = true;
      return 0;
    }
    if (n < 0) return 0;
    if (to_the_end) {
      if (reads < 64) continue;
      return 0;  // the rest at the next wait
    }
    const size_t from = out.size();
    Decode(std::string_view(raw_.data(), static_cast<size_t>(n)), out);
    if (hung_up_) *closed = true;
    if (fold_cr_) FoldCr(out, from);
    return static_cast<size_t>(n);
  }
}

void FdEndpoint::Queue(std::string_view wire) {
  if (failed_ || out_fd_ < 0) return;
  if (out_.Append(wire)) Drain();
}

void FdEndpoint::Write(std::string_view bytes) { Queue(Encode(bytes)); }

void FdEndpoint::Drain() {
  // The reader is gone (EPIPE, reset): the next read reports it.
  if (!failed_ && !out_.Drain(out_fd_)) failed_ = true;
}

bool FdEndpoint::TakeDropped() { return out_.TakeDropped(); }

void FdEndpoint::KnowSize() const {
  if (size_known_) return;
  size_known_ = true;
  if (!is_terminal_ || !platform::TerminalSize(out_fd_, &cols_, &rows_)) rows_ = cols_ = 0;
}

int FdEndpoint::rows() const {
  KnowSize();
  return rows_;
}

int FdEndpoint::cols() const {
  KnowSize();
  return cols_;
}

void FdEndpoint::HangUp() {
  // shutdown, not only close: the BBS may hold the socket too (stdin, an
  // inherited handle), and a close would leave the caller connected.
  DrainFor(200);
  if (in_fd_ >= 0) ::shutdown(in_fd_, SHUT_RDWR);
  hung_up_ = true;
  Release(0);
}

void FdEndpoint::DrainFor(int stall_ms) {
  if (!failed_ && out_fd_ >= 0 && !out_.DrainFor(out_fd_, stall_ms, kMaxDrainMs)) failed_ = true;
}

void FdEndpoint::LingeringClose(int stall_ms) {
  // The caller sees the end of the line after the last byte.
  if (::shutdown(in_fd_, SHUT_WR) != 0) return;
  platform::Clock& clock = platform::SystemClock();
  const int64_t start = clock.MonotonicMs();
  int64_t moved = start;  // when the caller last took some of the output
  int held = Unacknowledged(in_fd_);
  char buf[4096];
  for (;;) {
    const int64_t left = std::min(moved + stall_ms, start + kMaxDrainMs) - clock.MonotonicMs();
    if (left <= 0) return;
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) > 0) {
      const ssize_t n = ::recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return;  // the caller closed: a clean end
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    }
    // While the caller still takes what was sent, it gets the time to.
    const int now_held = Unacknowledged(in_fd_);
    if (now_held >= 0 && now_held < held) moved = clock.MonotonicMs();
    held = now_held;
  }
}

void FdEndpoint::Release(int stall_ms) {
  if (in_fd_ < 0 && out_fd_ < 0) return;
  // The last frame goes out while the line takes it.
  DrainFor(stall_ms);
  Restore(in_fd_, in_flags_);
  if (out_fd_ != in_fd_) Restore(out_fd_, out_flags_);
  if (owned_.valid() && linger_ && !failed_ && !hung_up_) LingeringClose(stall_ms);
  owned_.reset();
  in_fd_ = out_fd_ = -1;
}

namespace {

class TelnetEndpoint : public FdEndpoint {
 public:
  TelnetEndpoint(platform::UniqueFd socket, platform::Charset charset)
      : FdEndpoint(std::move(socket), charset, /*fold_cr=*/true) {
    Start();
  }
  TelnetEndpoint(int in_fd, int out_fd, platform::Charset charset)
      : FdEndpoint(in_fd, out_fd, charset, /*fold_cr=*/true) {
    Start();
  }
  std::string terminal_type() const override { return terminal_type_; }
  // The caller's window as the client's NAWS says it; 0 before it does.
  int rows() const override { return naws_rows_; }
  int cols() const override { return naws_cols_; }
  ~TelnetEndpoint() override {
    Release(0);
    telnet_free(telnet_);
  }
  void Release(int ms) override {
    DrainFor(ms);
    raw_.reset();
    FdEndpoint::Release(ms);
  }

 private:
  void Start() {
    // Telnet through a terminal: its line discipline must not echo or hold
    // back what the caller types.
    if (::isatty(fd())) raw_ = std::make_unique<platform::RawMode>(fd());
    static const telnet_telopt_t kOptions[] = {
        {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
        {-1, 0, 0},
    };
    telnet_ = telnet_init(kOptions, &TelnetEndpoint::OnEvent, 0, this);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  }

 protected:
  void Decode(std::string_view raw, std::string& out) override {
    EndBrokenSubnegotiations(raw, mended_);
    received_ = &out;
    telnet_recv(telnet_, mended_.data(), mended_.size());
    received_ = nullptr;
  }
  std::string Encode(std::string_view bytes) override {
    sending_.clear();
    in_encode_ = true;
    telnet_send(telnet_, bytes.data(), bytes.size());
    in_encode_ = false;
    return std::move(sending_);
  }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* user) {
    auto* self = static_cast<TelnetEndpoint*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA:
        // Data comes only out of Decode, which says where it goes.
        if (self->received_ != nullptr) self->received_->append(ev->data.buffer, ev->data.size);
        break;
      case TELNET_EV_SEND:
        // Negotiation answers go straight out; data comes back to Encode.
        if (self->in_encode_)
          self->sending_.append(ev->data.buffer, ev->data.size);
        else
          self->Queue(std::string_view(ev->data.buffer, ev->data.size));
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(self->telnet_);
        break;
      case TELNET_EV_TTYPE:
        // Only the first name: asking again walks the client's list.
        if (ev->ttype.cmd == TELNET_TTYPE_IS && self->terminal_type_.empty() && ev->ttype.name)
          self->terminal_type_ = std::string(ev->ttype.name).substr(0, 40);
        break;
      case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
          const auto* b = reinterpret_cast<const uint8_t*>(ev->sub.buffer);
          const int cols = b[0] << 8 | b[1], rows = b[2] << 8 | b[3];
          // 0x0 (a client that does not know) and sizes no window has are
          // no news.
          if (cols > 0 && rows > 0 && cols <= kMaxWindow && rows <= kMaxWindow) {
            self->naws_cols_ = cols;
            self->naws_rows_ = rows;
          }
        }
        break;
      default:
        // Commands, options and protocol errors are the line's business,
        // never the door's input.
        break;
    }
  }

  // What libtelnet (0.21) would mishandle, mended before it parses, so
  // that what the caller typed never depends on how the line split it. An
  // IAC inside a subnegotiation that is neither IAC SE nor a doubled 255
  // ends the subnegotiation and is a command of its own: the missing IAC SE
  // goes in before it (libtelnet reports a protocol error and loses bytes).
  // Into `out`, which keeps its room from one read to the next.
  void EndBrokenSubnegotiations(std::string_view raw, std::string& out) {
    out.clear();
    for (const char ch : raw) {
      const auto b = static_cast<uint8_t>(ch);
      switch (scan_) {
        case Scan::kData:
          if (b == TELNET_IAC) scan_ = Scan::kIac;
          break;
        case Scan::kIac:
          if (b == TELNET_SB) {
            scan_ = Scan::kSbOption;
          } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
            scan_ = Scan::kOption;
          } else {
            scan_ = Scan::kData;
          }
          break;
        case Scan::kOption:
          scan_ = Scan::kData;
          break;
        case Scan::kSbOption:
          scan_ = Scan::kSb;
          // MCCP2: libtelnet starts to inflate everything after this
          // subnegotiation, though the door never offered compression: the
          // caller's next keys would be lost to the inflater (and a small
          // input could inflate to a flood). It becomes an option that
          // nothing acts on.
          if (b == TELNET_TELOPT_COMPRESS2) {
            out.push_back(static_cast<char>(TELNET_TELOPT_EXOPL));
            continue;
          }
          break;
        case Scan::kSb:
          if (b == TELNET_IAC) scan_ = Scan::kSbIac;
          break;
        case Scan::kSbIac:
          if (b == TELNET_SE) {
            scan_ = Scan::kData;
          } else if (b == TELNET_IAC) {
            scan_ = Scan::kSb;
          } else {
            out.push_back(static_cast<char>(TELNET_SE));
            out.push_back(static_cast<char>(TELNET_IAC));
            scan_ = b == TELNET_SB                           ? Scan::kSbOption
                    : (b >= TELNET_WILL && b <= TELNET_DONT) ? Scan::kOption
                                                             : Scan::kData;
          }
          break;
      }
      out.push_back(ch);
    }
  }

  enum class Scan { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  Scan scan_ = Scan::kData;
  static constexpr int kMaxWindow = 1000;
  std::unique_ptr<platform::RawMode> raw_;
  int naws_cols_ = 0, naws_rows_ = 0;
  std::string terminal_type_;
  telnet_t* telnet_ = nullptr;
  std::string* received_ = nullptr;  // where Decode puts the data
  std::string mended_;
  std::string sending_;
  bool in_encode_ = false;
};

class TerminalEndpoint : public FdEndpoint {
 public:
  TerminalEndpoint(platform::UniqueFd tty, platform::Charset charset)
      : FdEndpoint(std::move(tty), charset, /*fold_cr=*/false),
        raw_(std::make_unique<platform::RawMode>(fd(), platform::SignalPolicy::kCallerHandles,
                                                 platform::kEscBeforeAltKeys)) {
    is_terminal_ = true;
  }
  ~TerminalEndpoint() override { Release(0); }
  void Release(int ms) override {
    if (raw_) {
      // Colours off, cursor shown, the prompt right below the door's screen
      // with the status rows wiped, so the last screen stays whole; only a
      // console of exactly 25 rows has to scroll for the prompt. Then the
      // terminal's own modes, while its descriptor is still open.
      if (rows() > platform::kScreenRows) {
        Write("\x1b[0m\x1b[?25h\x1b[26;1H\x1b[J");
      } else {
        Write("\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
      }
      DrainFor(std::max(ms, 100));
      raw_.reset();
    }
    FdEndpoint::Release(ms);
  }

 private:
  std::unique_ptr<platform::RawMode> raw_;
};

// A caller's line that is a terminal: without raw mode the line discipline
// would echo the caller's keys itself and hold them back until Enter.
class RawLineEndpoint : public FdEndpoint {
 public:
  RawLineEndpoint(int in_fd, int out_fd, platform::Charset charset)
      : FdEndpoint(in_fd, out_fd, charset, /*fold_cr=*/true),
        raw_(std::make_unique<platform::RawMode>(in_fd)) {}
  ~RawLineEndpoint() override { Release(0); }
  void Release(int ms) override {
    DrainFor(ms);
    raw_.reset();
    FdEndpoint::Release(ms);
  }

 private:
  std::unique_ptr<platform::RawMode> raw_;
};

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::unique_ptr<FdEndpoint> MakeStdioEndpoint(int in_fd, int out_fd, platform::Charset charset,
                                              LineTelnet telnet) {
  if (telnet == LineTelnet::kYes || (telnet == LineTelnet::kAuto && IsSocket(in_fd)))
    return std::make_unique<TelnetEndpoint>(in_fd, out_fd, charset);
  if (::isatty(in_fd)) return std::make_unique<RawLineEndpoint>(in_fd, out_fd, charset);
  return std::make_unique<FdEndpoint>(in_fd, out_fd, charset, /*fold_cr=*/true);
}

std::unique_ptr<FdEndpoint> MakeTelnetEndpoint(platform::UniqueFd socket,
                                               platform::Charset charset) {
  return std::make_unique<TelnetEndpoint>(std::move(socket), charset);
}

std::unique_ptr<FdEndpoint> MakeSocketEndpoint(platform::UniqueFd socket, platform::Charset charset,
                                               LineTelnet telnet) {
  if (telnet == LineTelnet::kNo)
    return std::make_unique<FdEndpoint>(std::move(socket), charset, /*fold_cr=*/true);
  return MakeTelnetEndpoint(std::move(socket), charset);
}

std::unique_ptr<FdEndpoint> MakeTerminalEndpoint(platform::UniqueFd tty,
                                                 platform::Charset charset) {
  return std::make_unique<TerminalEndpoint>(std::move(tty), charset);
}

}  // namespace kit
