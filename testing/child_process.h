// Waiting for a program a test started with fork: with a deadline, so a
// program that hangs fails its test instead of stopping the whole run.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace testing_support {

// Waits up to `timeout` for the child `pid` to end. Returns its exit code,
// 128 + the signal when a signal ended it, or -1 when it still ran at the
// deadline: it is then killed and reaped, so no test leaves it behind.
int WaitChild(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace testing_support
