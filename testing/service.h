// A program started as a service manager starts one: a new session with no
// controlling terminal, stdin from /dev/null, stdout and stderr to a file.
// The destructor kills it when it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class Service {
 public:
  // `command` runs through sh -c with HOME set to `home_env` and the extra
  // environment `env` ("NAME=value").
  Service(const std::string& command, const std::string& log, const std::string& home_env,
          const std::vector<std::string>& env = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The exit status, or -1 while it runs after `timeout`.
  int Wait(std::chrono::milliseconds timeout);
  // Sends `sig` while it runs.
  void Signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits until the file at `path` holds `text` (about ten seconds at most).
bool WaitForFile(const std::string& path, const std::string& text);

}  // namespace testing_support
