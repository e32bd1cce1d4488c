// The main of every test program: GoogleTest's, with a runtime directory of
// the process's own in XDG_RUNTIME_DIR. A door that a test starts without a
// terminal makes its console directory there, and konverso --console looks
// there, so no test ever comes near the console directory of the user who
// runs the tests, where the doors of a real BBS may listen. ctest runs each
// test in a process of its own: each test has its own directory. The doors'
// syslog lines go to a socket there that nobody reads (a test that wants
// them binds its own), never to the machine's journal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string runtime = (std::filesystem::temp_directory_path() / "konverso-run-XXXXXX").string();
  if (::mkdtemp(runtime.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("KONVERSO_SYSLOG_SOCKET", (runtime + "/syslog.sock").c_str(), 1);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(runtime, ec);
  return result;
}
