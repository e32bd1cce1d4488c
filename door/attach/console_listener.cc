/*
 * Claims a socket path for one node and serves its connections without blocking. Open() binds the
 * path, and Service() then does one round of work: accept and judge peers, log refusals, read
 * hellos, weed out watchers, send a changed status. A descriptor has one owner at a time: a
 * connection starts in pending_, and its hello closes it, moves it to watchers_ or hands it to a
 * ConsoleEndpoint inside an event. PollFds() and NextDeadline() tell the caller when the next
 * round is due, and both follow the pause that Refuse() sets after a burst.
 */
#include "door/attach/console_listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "door/attach/console_dir.h"

namespace kit {
namespace {

constexpr size_t kMaxPending = 8;
constexpr size_t kMaxWatchers = 16;

// False when the path and its terminating NUL do not both fit: a path of exactly sizeof sun_path
// bytes is already too long.
bool Address(const std::string& path, sockaddr_un* addr) {
  *addr = {};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A line to a fresh connection: small enough for any socket buffer.
void SendLine(int fd, const std::string& line) {
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// True when a door listens on `path` now.
bool Answers(const sockaddr_un& addr, pid_t* pid) {
  // Non-blocking, so that a full backlog answers EAGAIN at once instead of holding up the caller.
  const platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.valid()) return true;  // when in doubt, the socket is left alone
  const int rc = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Kept before getsockopt() can overwrite errno; the verdict below rests on the error of
  // connect().
  const int err = errno;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (rc == 0 && ::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0)
    *pid = peer.pid;
  // A full backlog (EAGAIN) is a door that is alive but busy.
  return rc == 0 || (err != ECONNREFUSED && err != ENOENT);
}

}  // namespace

ConsoleListener::~ConsoleListener() { Close(); }

bool ConsoleListener::Open(const std::string& path, int node, const ConsoleAccess& access,
                           std::string* error) {
  // A second Open() gives up the old socket first. As fd_ is set only at the very end, a failure
  // below leaves the listener closed.
  Close();
  sockaddr_un addr;
  if (!Address(path, &addr)) {
    *error = "the console socket's name " + path + " is too long for a socket";
    return false;
  }
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *error = std::string("no console socket: ") + std::strerror(errno);
    return false;
  }
  // bind() makes the file and fails with EADDRINUSE when the name exists, whatever kind of file it
  // is, so the cases are told apart below.
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::string why;
  if (rc != 0 && errno == EADDRINUSE) {
    struct stat st;
    // lstat() looks at the name itself, so a symbolic link counts as no socket even when it points
    // to one.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      why = path + " is there and is no socket; it is left alone";
    } else if (pid_t holder = 0; Answers(addr, &holder)) {
      why = "another door answers on " + path + " (node " + std::to_string(node) +
            (holder > 0 ? ", pid " + std::to_string(holder) : std::string()) + ")";
    } else {
      // Left by a door that ended without cleaning up.
      ::unlink(path.c_str());
      // This can fail too, for instance when another door took the name in between; rc then leads
      // to the error below.
      rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  if (rc != 0) {
    *error = why.empty() ? "cannot listen on " + path + ": " + std::strerror(errno) : why;
    return false;
  }
  // st keeps the device and inode of the file just bound, by which Close() knows it again; the
  // changes of group and mode alter neither.
  struct stat st;
  const mode_t mode = ConsoleSocketMode(access);
  if (::listen(fd.get(), 8) != 0 || ::lstat(path.c_str(), &st) != 0 ||
      (access.has_group && !access.OpenToUsers() &&
       ::lchown(path.c_str(), static_cast<uid_t>(-1), access.group) != 0) ||
      ::chmod(path.c_str(), mode) != 0) {
    *error = "cannot set up the console socket " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return false;
  }
  // Members change only after every step has worked; on the returns above, the local descriptor
  // closes by itself.
  fd_ = std::move(fd);
  path_ = path;
  node_ = node;
  access_ = access;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

void ConsoleListener::Close() {
  pending_.clear();
  watchers_.clear();
  told_.clear();
  if (!fd_.valid()) return;
  // Device and inode are compared because the name alone may by now belong to another door's file.
  // The file goes before the descriptor closes, so that it does not stand there for a moment with
  // nobody answering.
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
  fd_.reset();
}

std::vector<int> ConsoleListener::PollFds() const {
  std::vector<int> fds;
  if (!fd_.valid()) return fds;
  // During a pause the listening socket is left out: waiting connections would keep it readable
  // and wake the poll again and again. NextDeadline() reports the end of the pause instead.
  if (paused_until_ms_ < 0) fds.push_back(fd_.get());
  for (const Pending& p : pending_) fds.push_back(p.fd.get());
  // A watcher is read only to notice that it went away.
  for (const platform::UniqueFd& w : watchers_) fds.push_back(w.get());
  return fds;
}

void ConsoleListener::Accept(std::vector<Event>* events, int64_t now_ms) {
  if (paused_until_ms_ >= 0 && now_ms < paused_until_ms_) return;
  paused_until_ms_ = -1;
  // Refuse() may set the pause in the middle of the loop, which ends it; what still waits stays in
  // the backlog.
  while (paused_until_ms_ < 0) {
    platform::UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more; anything else shows at the next try
    }
    PeerCredentials peer;
    const bool known = ReadPeerCredentials(fd.get(), &peer);
    if (!known || !MayAttach(access_, peer)) {
      Refuse(std::move(fd), peer.uid, known, events, now_ms);
      continue;
    }
    if (pending_.size() >= kMaxPending) {
      // The oldest that is still silent after a second makes room: a few
      // slow connections must not keep the sysop out.
      auto oldest = std::min_element(
          pending_.begin(), pending_.end(),
          [](const Pending& a, const Pending& b) { return a.deadline_ms < b.deadline_ms; });
      // The deadline less the timeout is the time of accepting. Accepted at 0, a connection has
      // deadline 5000; at 999 it is 999 ms old and stays, at 1000 it goes.
      if (now_ms - (oldest->deadline_ms - kHelloTimeoutMs) >= kHelloGiveWayMs)
        pending_.erase(oldest);
    }
    // Still full means that even the oldest was too young to go, so the newcomer is turned away.
    if (pending_.size() >= kMaxPending) {
      SendLine(fd.get(), FormatRefusal("too many connections at once; try again"));
      continue;
    }
    pending_.push_back({std::move(fd), peer, {}, now_ms + kHelloTimeoutMs});
  }
}

// Sends one refusal line, closes the connection and counts it twice: per user, to keep the log
// short, and over all users in the current window, to limit the work spent on accepting.
void ConsoleListener::Refuse(platform::UniqueFd fd, uid_t uid, bool known,
                             std::vector<Event>* events, int64_t now_ms) {
  // A peer whose credentials are unknown is told apart from root.
  const uid_t key = known ? uid : static_cast<uid_t>(-1);
  auto [it, first] = refusals_.try_emplace(key);
  Refusals& r = it->second;
  if (first) r.who = known ? DescribeUser(uid) : std::string("an unknown user");
  SendLine(fd.get(),
           FormatRefusal(r.who + " may not use the console of node " + std::to_string(node_)));
  fd.reset();
  if (now_ms - window_start_ms_ >= kRefusalWindowMs) {
    window_start_ms_ = now_ms;
    window_refusals_ = 0;
  }
  // The pause lasts to the end of the window, not a full window from now: with a window begun at
  // 1000, a 25th refusal at 1010 pauses until 1025.
  if (++window_refusals_ >= kRefusalBurst) paused_until_ms_ = window_start_ms_ + kRefusalWindowMs;
  if (!first && now_ms - r.logged_ms < kRefusalLogMs) {
    ++r.untold;
    return;
  }
  std::string line = "Console: " + r.who + " was refused";
  if (r.untold > 0) line += " (and " + std::to_string(r.untold) + " times since the last line)";
  events->push_back(
      {Event::Kind::kRefused, line + "; RADU.INI [console] does not allow it.", nullptr});
  r.logged_ms = now_ms;
  r.untold = 0;
}

// Refusals that came after the last line of their user, once its minute is
// over; a user who stopped knocking a minute ago is forgotten.
void ConsoleListener::TellRefusals(std::vector<Event>* events, int64_t now_ms) {
  // Writing a summary line restarts the user's minute, so the entry stays for one more; if nothing
  // is added by then, it is erased. This keeps the map from growing for good.
  for (auto it = refusals_.begin(); it != refusals_.end();) {
    Refusals& r = it->second;
    if (now_ms - r.logged_ms >= kRefusalLogMs && r.untold == 0) {
      it = refusals_.erase(it);
      continue;
    }
    if (now_ms - r.logged_ms >= kRefusalLogMs) {
      events->push_back({Event::Kind::kRefused,
                         "Console: " + r.who + " was refused " + std::to_string(r.untold) +
                             (r.untold == 1 ? " more time" : " more times") +
                             " since the last line; RADU.INI [console] does not allow it.",
                         nullptr});
      r.logged_ms = now_ms;
      r.untold = 0;
    }
    ++it;
  }
}

bool ConsoleListener::ReadHello(Pending& p, const ConsoleStatus& status,
                                std::vector<Event>* events) {
  char buf[kMaxLine];
  // Peeking leaves the bytes in the socket until the newline is found. The room shrinks by what
  // earlier pieces took; the length check below leaves at least two bytes of it, since a recv() of
  // size zero would look like a closed peer.
  const ssize_t n = ::recv(p.fd.get(), buf, sizeof buf - p.line.size(), MSG_PEEK);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
  if (n < 0) return false;
  // Only the hello line is taken: frames behind it belong to the session.
  const std::string_view seen(buf, static_cast<size_t>(n));
  const size_t eol = seen.find('\n');
  const size_t take = eol == std::string_view::npos ? seen.size() : eol + 1;
  (void)!::recv(p.fd.get(), buf, take, 0);
  p.line.append(buf, take);
  if (eol == std::string_view::npos) {
    if (p.line.size() < kMaxLine - 1) return false;
    SendLine(p.fd.get(), FormatRefusal("the hello line is too long"));
    return true;
  }
  std::string why;
  const std::optional<ConsoleHello> hello = ParseHello(p.line, &why);
  if (!hello) {
    SendLine(p.fd.get(), FormatRefusal(why));
    return true;
  }
  switch (hello->request) {
    case ConsoleHello::Request::kStatus:
      SendLine(p.fd.get(), FormatStatus(status));
      return true;
    case ConsoleHello::Request::kWatch:
      if (watchers_.size() >= kMaxWatchers) {
        SendLine(p.fd.get(), FormatRefusal("too many consoles watch this door"));
        return true;
      }
      // The newcomer gets the status directly because Broadcast() is silent while the status stays
      // the same.
      SendLine(p.fd.get(), FormatStatus(status));
      watchers_.push_back(std::move(p.fd));
      return true;
    case ConsoleHello::Request::kAttach:
    case ConsoleHello::Request::kSpy:
      // The host says in the system log what the attach changed.
      SendLine(p.fd.get(), "OK\n");
      events->push_back({Event::Kind::kAttach, "",
                         std::make_unique<ConsoleEndpoint>(std::move(p.fd), *hello, p.peer.uid)});
      return true;
  }
  return true;
}

std::vector<ConsoleListener::Event> ConsoleListener::Service(const ConsoleStatus& status,
                                                             int64_t now_ms) {
  std::vector<Event> events;
  if (!fd_.valid()) return events;
  Accept(&events, now_ms);
  TellRefusals(&events, now_ms);
  // ReadHello() runs before the deadline is looked at, so a hello that has arrived is still
  // answered in the round that would drop its connection.
  std::erase_if(pending_, [&](Pending& p) {
    // A connection that is done with closes as it leaves the list.
    return ReadHello(p, status, &events) || now_ms >= p.deadline_ms;
  });
  // Whatever a watcher sends is read and thrown away; end of stream or a real error removes it.
  std::erase_if(watchers_, [](const platform::UniqueFd& w) {
    char buf[256];
    const ssize_t n = ::recv(w.get(), buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  });
  Broadcast(status);
  return events;
}

int64_t ConsoleListener::NextDeadline() const {
  int64_t next = -1;
  for (const Pending& p : pending_)
    if (next < 0 || p.deadline_ms < next) next = p.deadline_ms;
  if (paused_until_ms_ >= 0 && (next < 0 || paused_until_ms_ < next)) next = paused_until_ms_;
  // An entry counts even with nothing untold, since TellRefusals() then has to forget it.
  for (const auto& [uid, r] : refusals_) {
    const int64_t due = r.logged_ms + kRefusalLogMs;
    if (next < 0 || due < next) next = due;
  }
  return next;
}

void ConsoleListener::Broadcast(const ConsoleStatus& status) {
  const std::string line = FormatStatus(status);
  if (line == told_) return;
  told_ = line;
  // A watcher that does not read its few lines is gone.
  std::erase_if(watchers_, [&](const platform::UniqueFd& w) {
    const ssize_t n = ::send(w.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A line sent in part also ends the watcher: the next status would be glued to the cut one.
    return n != static_cast<ssize_t>(line.size());
  });
}

}  // namespace kit
