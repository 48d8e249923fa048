#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "base/errors.h"

namespace pelmoran {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw IoError(path, 0, what + ": " + std::strerror(error));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Six letters that another program, or a name planted in advance, is
// unlikely to have taken.
std::string unique_letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 draw{std::random_device{}() ^
                                    (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::string s(6, ' ');
  for (char& c : s) c = kLetters[draw() % (sizeof kLetters - 1)];
  return s;
}

struct FreshName {
  std::string name;  // empty when none could be made
  int error = 0;
};

// Calls `make` on new names beside `path` until one is not taken already;
// `make` creates the name exclusively and says whether it did.
template <class Make>
FreshName fresh_name(const std::string& path, const char* ending, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + "." + unique_letters() + ending;
    if (make(name)) return {std::move(name), 0};
    if (errno != EEXIST) return {{}, errno};
  }
  return {{}, EEXIST};
}

// A name made for a while: removed when it goes, unless released.
class Scratch {
 public:
  Scratch() = default;
  explicit Scratch(std::string name) : name_(std::move(name)) {}
  ~Scratch() { remove(); }
  Scratch(Scratch&& other) noexcept : name_(std::exchange(other.name_, {})) {}
  Scratch& operator=(Scratch&& other) noexcept {
    if (this != &other) {
      remove();
      name_ = std::exchange(other.name_, {});
    }
    return *this;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& name() const { return name_; }
  bool empty() const { return name_.empty(); }
  void release() { name_.clear(); }

 private:
  void remove() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  std::string name_;
};

bool write_all(const Descriptor& fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // On the disk before the rename makes it the file, so that a crash
  // leaves the earlier file or the new one, never an empty one.
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

// One file being replaced.
struct Swap {
  std::string target;
  Scratch temporary;  // the new contents, until renamed over the target
  Scratch earlier;    // a second name of the file replaced, until all are in place
  bool existed = false;
};

Swap write_beside(const FileText& f) {
  Swap s{f.path, {}, {}, false};
  Descriptor fd;
  const FreshName made = fresh_name(f.path, ".partial", [&fd](const std::string& name) {
    fd = Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    return fd.valid();
  });
  if (made.name.empty()) fail(f.path, "cannot create the file", made.error);
  s.temporary = Scratch(made.name);
  if (!write_all(fd, f.text) || !fd.close()) fail(f.path, "cannot write the file", errno);
  return s;
}

// A second (hard) link to the file about to be replaced, so that it can be
// put back. Where the file system has none, the swap cannot be undone.
void keep_earlier(Swap& s) {
  struct stat st {};
  s.existed = ::lstat(s.target.c_str(), &st) == 0;
  if (!s.existed || S_ISDIR(st.st_mode)) return;
  s.earlier = Scratch(fresh_name(s.target, ".earlier", [&s](const std::string& name) {
                        return ::linkat(AT_FDCWD, s.target.c_str(), AT_FDCWD, name.c_str(), 0) == 0;
                      }).name);
}

void undo(Swap& s) {
  if (!s.earlier.empty()) {
    if (::rename(s.earlier.name().c_str(), s.target.c_str()) == 0) s.earlier.release();
  } else if (!s.existed) {
    ::unlink(s.target.c_str());
  }
}

}  // namespace

ReadFault read_regular_file(const std::string& path, std::string& text) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return ReadFault::cannot_open;
  if (!S_ISREG(st.st_mode)) return ReadFault::not_regular;
  text.clear();
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return ReadFault::none;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadFault::cannot_read;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

void replace_files(const std::vector<FileText>& files) {
  std::vector<Swap> swaps;
  swaps.reserve(files.size());
  for (const FileText& f : files) swaps.push_back(write_beside(f));
  for (Swap& s : swaps) keep_earlier(s);
  for (std::size_t i = 0; i < swaps.size(); ++i) {
    Swap& s = swaps[i];
    if (::rename(s.temporary.name().c_str(), s.target.c_str()) == 0) {
      s.temporary.release();
      continue;
    }
    const int error = errno;
    for (std::size_t j = 0; j < i; ++j) undo(swaps[j]);
    fail(s.target, "cannot write the file", error);
  }
}

void refuse_outputs_over_inputs(const std::vector<std::string>& outputs,
                                const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs) {
    struct stat read {};
    if (::stat(in.c_str(), &read) != 0) continue;
    for (const std::string& out : outputs) {
      struct stat written {};
      if (::stat(out.c_str(), &written) == 0 && same_file(read, written)) {
        throw IoError(
            out, 0,
            "writing it would overwrite the input file " + in + " (give the output another name)");
      }
    }
  }
}

BaseLock::BaseLock(const std::string& base) : path_(base + ".lock") {
  // A lock file that an ending program removed after it was opened here
  // locks nothing: the lock is taken again on the file under the name now.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (try_take()) return;
  }
  throw IoError(path_, 0, "cannot take the lock: the file keeps being replaced");
}

bool BaseLock::try_take() {
  constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  fd_ = Descriptor(::open(path_.c_str(), kOpen | O_CREAT | O_EXCL, 0666));
  if (!fd_.valid() && errno == EEXIST) {
    fd_ = Descriptor(::open(path_.c_str(), kOpen));
    if (!fd_.valid() && errno == ENOENT) return false;
  }
  if (!fd_.valid()) fail(path_, "cannot open the lock file", errno);
  struct stat held {};
  if (::fstat(fd_.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
    throw IoError(path_, 0, "the lock file is not a regular file");
  }
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw IoError(path_, 0,
                    "another program is at work on the files of this base name; run again when "
                    "it has finished");
    }
    return true;  // a file system without locks: the run goes on unguarded
  }
  struct stat named {};
  return ::lstat(path_.c_str(), &named) == 0 && same_file(named, held);
}

BaseLock::~BaseLock() {
  // Removed by whoever holds it, while still held, so that no program can
  // lock it in between and believe itself alone. The holder need not have
  // made it: another program may have made it and lost the race to lock
  // it, or left it behind when it crashed. Only a holder removes the name,
  // and others create it only where it is absent, so the name still
  // names the file held here.
  struct stat held {
  }, named{};
  if (fd_.valid() && ::fstat(fd_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      same_file(named, held))
    ::unlink(path_.c_str());
}

}  // namespace pelmoran
