// What the tests of every program set around its files: a run held to a
// time and memory limit with its standard output sent anywhere, the lock
// of a base name held as a run at work holds it, and links planted under
// the names a program might write through.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_program.h"

namespace pelmoran::test {

struct Bounds {
  std::string standard_output = "stdout.txt";  // "/dev/full" for a full disk
  int seconds = 120;                           // a program that would wait for ever fails
  long memory_kb = 0;  // a program that would read for ever fails (0: no limit)
};

// As run_pelmoran, within `bounds`; Outcome::out is empty unless standard
// output went to the file of the default. A run past its time has status
// 124.
inline Outcome run_bounded(const ScratchDir& dir, const std::string& args, const char* exe,
                           const Bounds& bounds = {}) {
  std::string cmd = "cd '" + dir.path().string() + "' && ";
#ifndef PELMORAN_UNDER_SANITIZERS  // their shadow memory needs far more address space
  if (bounds.memory_kb > 0) cmd += "ulimit -v " + std::to_string(bounds.memory_kb) + " && ";
#endif
  cmd += "timeout " + std::to_string(bounds.seconds) + " '" + exe + "' " + args + " >" +
         bounds.standard_output + " 2>stderr.txt </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", slurp(dir / "stderr.txt")};
  if (bounds.standard_output == "stdout.txt") o.out = slurp(dir / "stdout.txt");
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  return o;
}

// The lock on `base`.lock in `dir`, held as long as this lives, the way a
// program at work on the files of that base name holds it.
class HeldLock {
 public:
  HeldLock(const ScratchDir& dir, const std::string& base)
      : fd_(::open((dir / (base + ".lock")).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) std::abort();
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// Links named like `name` with each ending a program has used for the
// file it writes first and renames after, all pointing at `victim`.
inline void plant_links(const ScratchDir& dir, const std::string& name,
                        const std::filesystem::path& victim) {
  for (const char* ending : {".partial", ".tmp", ".new", "~"}) {
    std::filesystem::create_symlink(victim, dir / (name + ending));
  }
}

}  // namespace pelmoran::test
