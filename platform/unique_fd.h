// UniqueFd: the one owner of an open file descriptor, closed when the owner
// goes (on every return and every exception alike), never twice.
//
// Only descriptors the program opened itself belong in one. What the BBS
// lends the door (stdin and stdout, an inherited socket) and what is
// handed to a child across exec keep their own rules.
#pragma once

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (errno stays as it was, so a caller that
  // has set it for its own failure keeps it) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now, for a caller that must know: false with errno set when the
  // kernel reported an error (a write-back that failed). The descriptor is
  // gone either way; EINTR counts as closed, since Linux has freed the
  // number by then and a second close could hit another file's.
  bool Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
