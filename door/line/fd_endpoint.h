// Endpoints on file descriptors: the caller on stdin/stdout or on a socket
// (telnet), and the sysop's controlling terminal.
//
// Output never blocks the door: what the descriptor does not take at once
// waits in an OutputQueue that the kit drains when poll says the line is
// writable. Past kMaxPendingOutput what waits is dropped and the kit told,
// so that it repaints the whole screen once the line takes bytes again.
#pragma once

#include <memory>
#include <string>

#include "door/attach/endpoint.h"
#include "door/attach/output_queue.h"
#include "door/bbs/kit_settings.h"
#include "platform/unique_fd.h"

namespace kit {

// However slowly a line takes the last bytes, the door's end waits no
// longer than this for it.
inline constexpr int kMaxDrainMs = 30 * 1000;

class FdEndpoint : public Endpoint {
 public:
  // A descriptor the endpoint owns, both ways: closed at the end.
  // `fold_cr`: CR LF and CR NUL from the caller are one CR (Enter).
  FdEndpoint(platform::UniqueFd fd, platform::Charset charset, bool fold_cr);
  // Descriptors the BBS lends: they stay open, their flags as they were.
  FdEndpoint(int in_fd, int out_fd, platform::Charset charset, bool fold_cr);
  // The connection ends with the door (a caller it accepted itself): it is
  // closed the lingering way, so the caller gets every byte (see Release).
  void LingerAtClose() { linger_ = true; }
  ~FdEndpoint() override;

  int fd() const override { return in_fd_; }
  std::string Read(bool* closed) override;
  size_t ReadInto(std::string& out, size_t max, bool* closed) override;
  void Write(std::string_view bytes) override;
  platform::Charset charset() const override { return charset_; }
  // The charset found out after the line opened (the terminal was asked).
  void set_charset(platform::Charset charset) { charset_ = charset; }
  size_t Pending() const override { return out_.size(); }
  int out_fd() const override { return out_fd_; }
  void Drain() override;
  bool TakeDropped() override;
  int rows() const override;
  int cols() const override;
  void SizeChanged() override { size_known_ = false; }
  void HangUp() override;
  void Settle(int stall_ms) override { DrainFor(stall_ms); }

  // Sends what is pending (as Settle), then puts the descriptors back as
  // they were. A connection the door closes with the caller's input unread
  // would end with a reset, which makes the caller's side throw away what it
  // has not read yet; so one that lingers has its sending side shut down
  // and the caller's input read and dropped until the caller closes, or
  // until the caller has taken everything and `stall_ms` more have passed.
  void Release(int stall_ms) override;

 protected:
  // Turns what the line delivered into terminal input (telnet takes its
  // commands out here) and the door's bytes into what goes on the line.
  // Appends to `out`.
  virtual void Decode(std::string_view raw, std::string& out) { out.append(raw); }
  virtual std::string Encode(std::string_view bytes) { return std::string(bytes); }
  void Queue(std::string_view wire);
  // Sends what is pending while the line takes bytes, giving up once it has
  // taken none for `stall_ms` (and after kMaxDrainMs in all).
  void DrainFor(int stall_ms);
  bool is_terminal_ = false;

 private:
  // CR LF and CR NUL as one CR, in `bytes` from `from` on.
  void FoldCr(std::string& bytes, size_t from);
  void KnowSize() const;
  int in_fd_;
  int out_fd_;
  platform::Charset charset_;
  void LingeringClose(int stall_ms);

  // in_fd_ (and out_fd_, the same) when the endpoint owns it, none when
  // the BBS lends them.
  platform::UniqueFd owned_;
  bool fold_cr_;
  bool linger_ = false;
  bool after_cr_ = false;
  bool hung_up_ = false;
  bool failed_ = false;
  OutputQueue out_;
  std::string raw_;  // what a read takes off the line, before Decode
  int in_flags_ = -1;
  int out_flags_ = -1;
  // A terminal's size, asked once and again only after SizeChanged: the kit
  // looks at it around every wait and every flush.
  mutable bool size_known_ = false;
  mutable int rows_ = 0, cols_ = 0;
};

// The caller on a connected socket, through libtelnet: the door's 0xFF is
// doubled on the line, the caller's IAC sequences are taken out, the kit
// offers ECHO, SGA and BINARY. Call LingerAtClose() on it for a connection
// that ends with the door; one the BBS handed over (and may use again after
// the door) only has the door's descriptor closed.
std::unique_ptr<FdEndpoint> MakeTelnetEndpoint(platform::UniqueFd socket,
                                               platform::Charset charset);

// The caller on a connected socket the door owns (an inherited handle, a
// caller it accepted, a connection it made to the BBS): telnet as above
// unless `telnet` is kNo, then the bytes as they are (a BBS that speaks
// telnet with the caller itself and relays plain bytes).
std::unique_ptr<FdEndpoint> MakeSocketEndpoint(platform::UniqueFd socket, platform::Charset charset,
                                               LineTelnet telnet);

// The caller on descriptors the BBS lends the door (stdin and stdout). With
// LineTelnet::kAuto telnet when stdin is a socket, else the bytes as they
// are; kYes and kNo say so whatever stdin is. A terminal is in raw mode
// while the kit runs (a BBS that runs doors on a pseudo terminal). The
// descriptors stay open for the BBS.
std::unique_ptr<FdEndpoint> MakeStdioEndpoint(int in_fd, int out_fd, platform::Charset charset,
                                              LineTelnet telnet = LineTelnet::kAuto);

// The sysop's terminal on an open descriptor (raw mode while the kit runs).
std::unique_ptr<FdEndpoint> MakeTerminalEndpoint(platform::UniqueFd tty, platform::Charset charset);

}  // namespace kit
