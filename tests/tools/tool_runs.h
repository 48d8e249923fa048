// The companion programs' tests run them in scratch folders: the runner of
// run_program.h seen from the tools' namespace, and what a run left behind.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace pelmoran::test {

// How many files and folders `dir` holds.
inline std::size_t entries(const ScratchDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

// The most memory (resident, in bytes) that `exe` held while it ran with
// `args` in `dir`, its output discarded; -1 when it could not be run or
// did not end with status 0.
inline long peak_memory(const ScratchDir& dir, const char* exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  pid_t pid = 0;
  const int started = posix_spawn(&pid, exe, &io, nullptr, argv.data(), environ);
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&io);
  if (started != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss * 1024L;  // reported in kilobytes
}

}  // namespace pelmoran::test

namespace pelmoran::tools {

using test::entries;
using test::Outcome;
using test::peak_memory;
using test::run_pelmoran;
using test::ScratchDir;
using test::slurp;
using test::spit;

}  // namespace pelmoran::tools
