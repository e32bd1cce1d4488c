/*
 * Starts configured commands without a shell and watches over their process groups until nothing
 * of them is left. Start adds the page's details and hands over to Run, which splits the words,
 * spawns the program in its own session and records it in children_. From then on Reap must be
 * called repeatedly: it collects exit codes and moves an overdue group from SIGTERM to SIGKILL,
 * while MsUntilNext says how long the caller may sleep between calls. EndAll does the same work at
 * shutdown, with a shorter grace. All of them rely on Settle to decide when an entry is finished.
 */
#include "door/bbs/page_alert.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kit {

bool SplitCommandWords(std::string_view text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) {
    *error = std::string("a ") + quote + " is not closed";
    return false;
  }
  if (in_word) words->push_back(word);
  return true;
}

bool PageAlert::Start(std::string_view command, int node, std::string_view caller,
                      std::string_view reason, std::string* error, std::string_view url) {
  const std::string node_text = std::to_string(node);
  std::vector<std::string> env = {"KONVERSO_NODE=" + node_text,
                                  "KONVERSO_CALLER=" + std::string(caller),
                                  "KONVERSO_REASON=" + std::string(reason)};
  // Without a link the variable is absent, not empty.
  if (!url.empty()) env.push_back("KONVERSO_URL=" + std::string(url));
  return Run(command, {node_text, std::string(caller), std::string(reason)}, env, {}, error);
}

// True means only that the program was started; how it ended is told later by Reap or EndAll. On
// failure no entry is added and *error is set.
bool PageAlert::Run(std::string_view command, const std::vector<std::string>& extra_args,
                    const std::vector<std::string>& extra_env, std::string_view input,
                    std::string* error) {
  std::vector<std::string> args;
  if (!SplitCommandWords(command, &args, error)) return false;
  if (args.empty()) {
    *error = "the command is empty";
    return false;
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "KONVERSO_", 9) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());

  // The input waits in a pipe that holds it whole: the door never blocks
  // on a command that does not read.
  int pipe_fds[2] = {-1, -1};
  if (!input.empty()) {
    // Nobody reads yet when the input is written, so it has to fit the pipe's buffer: 32 KiB stays
    // below the usual 64 KiB on Linux.
    if (input.size() > kMaxInput || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      *error = "cannot give " + args[0] + " its input";
      return false;
    }
    const ssize_t n = ::write(pipe_fds[1], input.data(), input.size());
    ::close(pipe_fds[1]);
    if (n != static_cast<ssize_t>(input.size())) {
      ::close(pipe_fds[0]);
      *error = "cannot give " + args[0] + " its input";
      return false;
    }
  }

  // These point into the strings of args and env, which must not change until the spawn is done.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The caller's line and the door's sockets stay the door's.
  for (int fd = 0; fd < 3; ++fd) {
    if (fd == 0 && pipe_fds[0] >= 0)
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    else
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // File actions run in the order they were added, so the input pipe is already copied to
  // descriptor 0 when its original is closed here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own session: no terminal of the door's, no signal meant for the door.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec. Without this the command would inherit, for example,
  // the SIGPIPE setting of IgnoreBrokenPipe.
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCHLD})
    sigaddset(&defaults, sig);
  // A blocked signal would stay blocked in the command too, so it starts with an empty mask.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // The error comes back as the return value, not in errno.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
  if (rc != 0) {
    *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  children_.push_back({pid, args[0], Clock::now()});
  return true;
}

namespace {

// The grace between SIGTERM and SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kEndGrace = std::chrono::milliseconds(500);

// Signal 0 only probes. EPERM means that the group has members which may not be signalled, so it
// still exists.
bool GroupExists(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

}  // namespace

// Works in two stages: first the leader is collected, once, and then the group is probed on each
// call. A leader that left a background process therefore stays listed with reaped set, and its
// exit is not reported twice.
bool PageAlert::Settle(Child& c, std::vector<std::string>* lines) {
  if (!c.reaped) {
    int status = 0;
    const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == 0) return false;
    // Also set when waitpid fails, since there is then no status to wait for.
    c.reaped = true;
    if (r == c.pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
      lines->push_back(name_ + ": " + c.program + " ended with exit code " +
                       std::to_string(WEXITSTATUS(status)) + ".");
    // A death after the door's own SIGTERM already has its line.
    if (r == c.pid && WIFSIGNALED(status) && !c.term_sent)
      lines->push_back(name_ + ": " + c.program + " was ended by signal " +
                       std::to_string(WTERMSIG(status)) + ".");
  }
  // What it started in the background is still its group's.
  return !GroupExists(c.pid);
}

std::vector<std::string> PageAlert::Reap() {
  std::vector<std::string> lines;
  const Clock::time_point now = Clock::now();
  std::erase_if(children_, [&](Child& c) {
    if (Settle(c, &lines)) return true;
    // Counted from the start even when the leader has ended, so background processes fall under
    // the same limit.
    if (!c.term_sent && now - c.started >= std::chrono::milliseconds(timeout_ms_)) {
      ::kill(-c.pid, SIGTERM);
      c.term_sent = true;
      c.termed = now;
      // Whole seconds, rounded down: 1000 ms reads "1 second", 2500 ms reads "2 seconds".
      const int64_t s = timeout_ms_ / 1000;
      lines.push_back(name_ + ": " + c.program + " still ran after " + std::to_string(s) +
                      (s == 1 ? " second" : " seconds") + " and was ended.");
      return false;
    }
    if (c.term_sent && now - c.termed >= kGrace) {
      ::kill(-c.pid, SIGKILL);
      // A leader killed is gone at once; a zombie of the group that no one
      // reaps must not keep the entry for ever.
      return Settle(c, &lines) || c.reaped;
    }
    return false;
  });
  return lines;
}

// Takes the nearest deadline of all entries, at least 0 and at most 1000 ms. With a 60 s timeout,
// a command 10 s old has 50000 ms left and yields 1000; one sent SIGTERM 1.8 s ago yields about
// 200.
int64_t PageAlert::MsUntilNext() const {
  int64_t next = -1;
  const Clock::time_point now = Clock::now();
  for (const Child& c : children_) {
    const Clock::time_point due =
        c.term_sent ? c.termed + kGrace : c.started + std::chrono::milliseconds(timeout_ms_);
    const int64_t ms = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
    // The leader's end is seen no later than this, too.
    const int64_t poll = std::min<int64_t>(ms, 1000);
    if (next < 0 || poll < next) next = poll;
  }
  return next;
}

std::vector<std::string> PageAlert::EndAll() {
  std::vector<std::string> lines;
  for (Child& c : children_) {
    if (Settle(c, &lines)) continue;
    ::kill(-c.pid, SIGTERM);
    lines.push_back(name_ + ": " + c.program + " still ran at the door's end and was ended.");
    // Keeps Settle from adding a second line when the leader dies of this signal.
    c.term_sent = true;
  }
  const Clock::time_point until = Clock::now() + kEndGrace;
  for (;;) {
    // Polls about every 10 ms and leaves as soon as the last group is gone, so the full 500 ms
    // pass only when something resists SIGTERM.
    std::erase_if(children_, [&](Child& c) { return Settle(c, &lines); });
    if (children_.empty() || Clock::now() >= until) break;
    ::usleep(10000);
  }
  for (Child& c : children_) ::kill(-c.pid, SIGKILL);
  for (Child& c : children_) {
    // A leader collected earlier is no longer a child to wait for. The others were just sent
    // SIGKILL, so the blocking wait collects them and leaves no zombies.
    if (c.reaped) continue;
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  children_.clear();
  return lines;
}

}  // namespace kit
