/*
 * Runs a command in a forked child and follows it by process ID. The exec put before a simple
 * command replaces the shell, so Signal and the destructor reach the program itself. Wait reaps
 * the child and keeps the result in status_, which Signal checks before it uses pid_.
 */
#include "testing/service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "testing/temp_dir.h"

namespace testing_support {

Service::Service(const std::string& command, const std::string& log, const std::string& home_env,
                 const std::vector<std::string>& env) {
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("HOME", home_env.c_str(), 1);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and unwritten buffers copied
    // from the parent.
    _exit(127);
  }
}

Service::~Service() {
  if (pid_ > 0 && Wait(std::chrono::seconds(0)) < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int Service::Wait(std::chrono::milliseconds timeout) {
  // A reaped child cannot be waited for again, so later calls return the kept status.
  if (status_ >= 0) return status_;
  for (const auto end = std::chrono::steady_clock::now() + timeout;;) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Service::Signal(int sig) {
  // Once the child is reaped, its number may belong to another process.
  if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

// A file that does not exist yet reads as empty, so the polling simply goes on.
bool WaitForFile(const std::string& path, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace testing_support
