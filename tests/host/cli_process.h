// Runs the built quillora-host as a separate process, for the command-line
// tests: its exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cli_testing {

struct Run {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

inline std::string hostProgram() { return std::string(QUILLORA_TEST_BIN_DIR) + "/quillora-host"; }

inline std::string sampleShopSource() { return std::string(QUILLORA_SOURCE_DIR) + "/examples/sample-shop"; }

// Copies the committed sample shop to `folder` (which must not exist yet or
// be empty), so a visit's order files and message base land there.
inline void copySampleShop(const std::string& folder) {
  std::filesystem::copy(sampleShopSource(), folder, std::filesystem::copy_options::recursive);
}

// Runs quillora-host with `args` in the folder `cwd`, with TZ=UTC so that
// dates come out the same everywhere. A `user` other than 0 runs it as that
// user and group (the test must be root): for checks of file permissions,
// which do not stop root. `program` runs another copy of the program.
inline Run runHost(const std::vector<std::string>& args, const std::string& cwd = ".", uid_t user = 0,
                   const std::string& program = hostProgram()) {
  testing_support::TempDir capture;
  const std::string outPath = capture.path("out"), errPath = capture.path("err");
  Run run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
    ::setenv("TZ", "UTC", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = testing_support::readFile(outPath);
  run.err = testing_support::readFile(errPath);
  return run;
}

}  // namespace cli_testing
