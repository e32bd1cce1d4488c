/*
 * Alternates between scanning the directory for doors and polling the ones already watched. A scan
 * connects to each node not yet known and sorts it into watches or refused; a poll feeds status
 * bytes to the watches. Both paths hand statuses to take, which ends the loop at the first page.
 * All connections are closed on return, so the caller has to connect anew to answer the page.
 */
#include "door/console/console_wait.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "door/attach/console_client.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/console/console_list.h"
#include "door/console/console_terminal.h"

namespace console {
namespace {

constexpr int kRescanMs = 1000;

struct Watch {
  platform::UniqueFd fd;
  kit::StatusWatch watch;
};

void Say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

// A paging door that already has a console is being looked after and does not count.
bool Pages(const kit::ConsoleStatus& s) {
  return s.state == kit::ConsoleStatus::State::kPaging && !s.attached;
}

}  // namespace

int WaitForPage(const std::string& dir, uid_t doors_user, int node, int out_fd,
                kit::ConsoleStatus* status, std::string* error) {
  const platform::Charset charset = TerminalCharset();
  error->clear();
  std::map<int, Watch> watches;
  std::set<int> refused;  // asked once; a refusal does not change by asking again
  int found = -1;
  auto take = [&](int n, const kit::ConsoleStatus& s) {
    // The first page wins: later ones in the same round must not overwrite *status, which belongs
    // to the node in found.
    if (found < 0 && Pages(s)) {
      found = n;
      *status = s;
    }
  };
  std::vector<int> nodes;
  std::string problem;  // said once; a door that starts may open the directory up
  while (found < 0) {
    std::string why;
    if (!kit::ConsoleNodes(dir, &nodes, &why) && why != problem) Say(out_fd, "konverso: " + why);
    problem = why;
    for (int n : nodes) {
      if ((node > 0 && n != node) || watches.count(n) || refused.count(n)) continue;
      kit::StatusWatch watch(n, kit::ConsoleHello::Request::kWatch);
      std::string why;
      platform::UniqueFd fd =
          ConnectWatch(kit::ConsoleSocketPath(dir, n), doors_user, &watch, &why, 1000);
      // The node goes into neither set, so the next scan tries it again.
      if (!fd.valid()) continue;  // a socket left behind; a door may take it later
      // Copied before the watch is moved into the map, as the lines below still use it.
      const DoorEntry d = watch.entry();
      if (d.answered) {
        watches.emplace(n, Watch{std::move(fd), std::move(watch)});
        Say(out_fd, "watching " + DescribeDoor(d, charset, std::time(nullptr)));
        take(n, d.status);
      } else {
        refused.insert(n);
        // The one door waited for will not let this user in: no page of
        // it can ever be answered from here.
        if (node > 0) {
          *error = DescribeDoor(d, charset, 0);
          break;
        }
        Say(out_fd, DescribeDoor(d, charset, 0));
      }
    }
    // Checked before the poll, so that a door already paging when it was connected is reported
    // without a wait.
    if (found >= 0 || !error->empty()) break;
    std::vector<pollfd> fds;
    // Runs parallel to fds: entry i names the node behind fds[i]. Being copies, both stay valid
    // when a watch is erased below.
    std::vector<int> nodes;
    for (auto& [n, w] : watches) {
      fds.push_back({w.fd.get(), POLLIN, 0});
      nodes.push_back(n);
    }
    // The timeout brings the next scan even when all doors are quiet; with no watches yet it is a
    // plain sleep.
    const int ready = ::poll(fds.data(), fds.size(), kRescanMs);
    if (ready < 0 && errno != EINTR) {
      *error = std::string("cannot wait: ") + std::strerror(errno);
      break;
    }
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Watch& w = watches.at(nodes[i]);
      char buf[4096];
      const ssize_t got = ::recv(w.fd.get(), buf, sizeof buf, 0);
      if (got <= 0) {
        // With the watch gone, the next scan connects again if the node is still listed.
        watches.erase(nodes[i]);  // the door ended
        continue;
      }
      if (w.watch.Feed(std::string_view(buf, static_cast<size_t>(got))))
        take(nodes[i], w.watch.entry().status);
    }
  }
  return found;
}

}  // namespace console
