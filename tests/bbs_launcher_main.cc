// bbs_launcher: the part of a BBS that hands a telnet caller to a door, in
// the three ways Linux BBS packages do it, for the end-to-end tests of the
// sysop's guide:
//
//   bbs_launcher MODE PORT NODE_DIR -- DOOR ARGS...
//
// It takes one telnet caller on 127.0.0.1:PORT, writes NODE_DIR/DOOR32.SYS
// and starts the door with NODE_DIR as its current directory, its stderr
// and controlling terminal its own. In DOOR ARGS, %f is the drop file's
// path, %h the socket's handle, %n the node number, %p the port the door
// connects back to. MODE is one of:
//   socket      the connected socket itself, inherited as handle %h and
//               named in DOOR32.SYS (comm type 2); the door speaks telnet.
//   socket-plain  a socket too, inherited and named in DOOR32.SYS, but the
//               launcher's end of a socket pair: it speaks telnet with the
//               caller itself and passes plain bytes.
//   connect     the launcher listens on 127.0.0.1:%p and waits for the
//               door to connect (ENiGMA's io: socket), with a DOOR32.SYS of
//               comm type 2 and handle -1; the bytes pass unchanged, so the
//               door speaks telnet through it.
//   connect-plain  the same, but the launcher speaks telnet with the
//               caller and passes plain bytes.
//   socketpair  the door's stdin and stdout are one end of a socket pair;
//               the launcher copies bytes between it and the caller
//               unchanged, so the door speaks telnet through it.
//   pipes       the door's stdin and stdout are two pipes; the launcher
//               speaks telnet with the caller itself (libtelnet) and passes
//               plain bytes, as a BBS that relays its callers does.
//   pty         the door's stdin and stdout are a pseudo terminal of 80x25
//               that is also its controlling terminal, in a session of its
//               own (as socat's EXEC:...,pty,setsid,ctty makes it); the
//               launcher speaks telnet with the caller and passes plain
//               bytes, as a BBS that runs its doors on a terminal does.
// The modes that relay (all but socket) keep what the door sent in
// NODE_DIR/DOOR.OUT.
//
// The exit status is the door's, or 98 when the door sent telnet
// negotiation (IAC WILL or IAC DO) where the launcher speaks telnet and
// the line is plain: the door's UTF-8 or ANSI output never has the byte
// 255.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bbs_launcher: %s: %s\n", why.c_str(), std::strerror(errno));
  std::exit(99);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A listening socket on 127.0.0.1:port (0: any free port, told in *port).
int Listen(int* port) {
  const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(*port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 1) != 0)
    Die("listen");
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return lfd;
}

// The one connection to `lfd`, waited for at most `timeout_ms` (-1: for
// ever); the listener is closed.
int AcceptOn(int lfd, int timeout_ms) {
  pollfd p{lfd, POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (n == 0) errno = ETIMEDOUT;
  const int fd = n > 0 ? ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (fd < 0) Die("accept");
  ::close(lfd);
  return fd;
}

int AcceptOne(int port) {
  const int lfd = Listen(&port);
  std::printf("BBS: waiting for a caller on port %d\n", port);
  std::fflush(stdout);
  return AcceptOn(lfd, -1);
}

void WriteDoor32(const std::string& path, int comm_type, int handle) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Die(path);
  std::fprintf(f,
               "%d\r\n%d\r\n38400\r\nLauncher BBS\r\n7\r\nErika Muster\r\nErika\r\n100\r\n"
               "30\r\n1\r\n1\r\n",
               comm_type, handle);
  std::fclose(f);
}

// The door: current directory, descriptors 0 and 1, placeholders replaced;
// with a `ctty`, in a session of its own with that terminal as its
// controlling terminal.
pid_t StartDoor(const std::vector<std::string>& args, const std::string& node_dir, int in_fd,
                int out_fd, const std::string& drop, int handle, int ctty = -1, int door_port = 0) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (ctty >= 0 && (::setsid() < 0 || ::ioctl(ctty, TIOCSCTTY, 0) != 0))
    Die("controlling terminal");
  if (::chdir(node_dir.c_str()) != 0) Die(node_dir);
  if (in_fd >= 0 && (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0)) Die("dup2");
  if (handle >= 0) {
    const int flags = ::fcntl(handle, F_GETFD);
    ::fcntl(handle, F_SETFD, flags & ~FD_CLOEXEC);  // the door inherits it
  }
  std::vector<std::string> expanded;
  for (std::string a : args) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%f", drop},
                                     {"%h", std::to_string(handle)},
                                     {"%n", "1"},
                                     {"%p", std::to_string(door_port)}}) {
      for (size_t at; (at = a.find(key)) != std::string::npos;) a.replace(at, 2, value);
    }
    expanded.push_back(a);
  }
  std::vector<char*> argv;
  for (std::string& a : expanded) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  Die(argv[0]);
}

int ExitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Relay {
  int caller;
  int door_out;                // where the caller's bytes go
  FILE* transcript = nullptr;  // what the door sent
  telnet_t* telnet = nullptr;
  bool telnet_from_door = false;
  bool after_iac = false;
};

void OnTelnet(telnet_t*, telnet_event_t* ev, void* user) {
  auto* r = static_cast<Relay*>(user);
  if (ev->type == TELNET_EV_DATA) WriteAll(r->door_out, ev->data.buffer, ev->data.size);
  if (ev->type == TELNET_EV_SEND) WriteAll(r->caller, ev->data.buffer, ev->data.size);
}

// Copies until either side closes: caller -> door_in, door_out -> caller,
// through telnet when `telnet` is set.
void Copy(Relay& r, int from_door) {
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{r.caller, POLLIN, 0}, {from_door, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n <= 0) return;  // a pseudo terminal reads EIO once the door has closed it
      const size_t size = static_cast<size_t>(n);
      if (i == 1 && r.transcript) std::fwrite(buf, 1, size, r.transcript);
      if (i == 0 && r.telnet) {
        telnet_recv(r.telnet, buf, size);
      } else if (i == 0) {
        WriteAll(r.door_out, buf, size);
      } else if (r.telnet) {
        for (size_t k = 0; k < size; ++k) {
          const uint8_t c = static_cast<uint8_t>(buf[k]);
          if (r.after_iac && (c == TELNET_WILL || c == TELNET_DO)) r.telnet_from_door = true;
          r.after_iac = c == TELNET_IAC;
        }
        telnet_send(r.telnet, buf, size);
      } else {
        WriteAll(r.caller, buf, size);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::string(argv[4]) != "--") {
    std::fprintf(
        stderr,
        "usage: bbs_launcher socket|socket-plain|socketpair|pipes|pty|connect|connect-plain "
        "PORT NODE_DIR -- DOOR ...\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string mode = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string node_dir = argv[3];
  const std::vector<std::string> door(argv + 5, argv + argc);
  const std::string drop = node_dir + "/DOOR32.SYS";

  const int caller = AcceptOne(port);
  if (mode == "socket") {
    WriteDoor32(drop, 2, caller);
    const pid_t pid = StartDoor(door, node_dir, -1, -1, drop, caller);
    ::close(caller);
    return ExitStatus(pid);
  }
  WriteDoor32(drop, 2, -1);
  Relay relay{caller, -1};
  relay.transcript = std::fopen((node_dir + "/DOOR.OUT").c_str(), "wbe");
  pid_t pid = -1;
  int from_door = -1;
  const bool plain = mode == "pipes" || mode == "pty" || mode.ends_with("-plain");
  if (mode == "socketpair") {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Die("socketpair");
    pid = StartDoor(door, node_dir, sv[1], sv[1], drop, -1);
    ::close(sv[1]);
    relay.door_out = from_door = sv[0];
  } else if (mode == "socket-plain") {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Die("socketpair");
    WriteDoor32(drop, 2, sv[1]);
    pid = StartDoor(door, node_dir, -1, -1, drop, sv[1]);
    ::close(sv[1]);
    relay.door_out = from_door = sv[0];
  } else if (mode == "connect" || mode == "connect-plain") {
    int door_port = 0;
    const int lfd = Listen(&door_port);
    pid = StartDoor(door, node_dir, -1, -1, drop, -1, -1, door_port);
    // A door that never connects is a failed test, not a hung one.
    relay.door_out = from_door = AcceptOn(lfd, 60 * 1000);
  } else if (!plain) {
    std::fprintf(stderr, "bbs_launcher: no mode %s\n", mode.c_str());
    return 2;
  }
  if (mode == "pipes" || mode == "pty") {
    if (mode == "pipes") {
      int to_door[2], from[2];
      if (::pipe2(to_door, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) Die("pipe");
      pid = StartDoor(door, node_dir, to_door[0], from[1], drop, -1);
      ::close(to_door[0]);
      ::close(from[1]);
      relay.door_out = to_door[1];
      from_door = from[0];
    } else {
      int master, slave;
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 25;
      if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) Die("openpty");
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      pid = StartDoor(door, node_dir, slave, slave, drop, -1, slave);
      ::close(slave);
      relay.door_out = from_door = master;
    }
  }
  if (plain) {
    static const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                               {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                               {-1, 0, 0}};
    relay.telnet = telnet_init(kOptions, OnTelnet, 0, &relay);
    telnet_negotiate(relay.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(relay.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(relay.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(relay.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  Copy(relay, from_door);
  // The door ended (its output closed) or the caller hung up (the door
  // sees its input end).
  ::close(relay.door_out);
  const int status = ExitStatus(pid);
  if (relay.telnet) telnet_free(relay.telnet);
  if (relay.transcript) std::fclose(relay.transcript);
  ::close(caller);
  if (relay.telnet_from_door) {
    std::fprintf(stderr, "bbs_launcher: the door sent telnet commands on a plain line\n");
    return 98;
  }
  return status;
}
