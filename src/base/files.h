// Files as every program reads and replaces them: inputs only from regular
// files, outputs that appear whole or not at all and never overwrite an
// input, and one program at a time writing the files of a base name.
#pragma once

#include <string>
#include <vector>

#include "base/descriptor.h"

namespace pelmoran {

// Why a file could not be read whole.
enum class ReadFault { none, cannot_open, not_regular, cannot_read };

// Reads the whole of `path` into `text`. Anything but a regular file is
// refused before a byte is read: a FIFO would wait for a writer for ever,
// /dev/zero never ends and a folder holds no text.
ReadFault read_regular_file(const std::string& path, std::string& text);

// One output file and everything it holds.
struct FileText {
  std::string path;
  std::string text;
};

// Writes each file under a new name in the file's own folder, created
// exclusively (a file or link already there under that name is never
// written through), then renames each over its file, in order. All are
// replaced or none: when one cannot be written or renamed, those renamed
// before it get their earlier contents back (the new ones go) and no
// temporary file stays. Throws IoError naming the file at fault.
void replace_files(const std::vector<FileText>& files);

// Throws IoError naming the output when one of `outputs`, every link
// followed, is the same file (device and inode) as one of `inputs`: writing
// it would destroy what the program reads. Names that do not exist clash
// with nothing.
void refuse_outputs_over_inputs(const std::vector<std::string>& outputs,
                                const std::vector<std::string>& inputs);

// Held while a program reads and writes the files of base name BASE: an
// exclusive flock on BASE.lock beside them. A second program asking for
// the same base name is refused (IoError) instead of mixing its bytes into
// the first one's files. The kernel drops the lock when the process ends
// however it ends, so a crashed run leaves at most a stale file, which
// locks nothing. The file goes when its holder ends, whoever made it.
class BaseLock {
 public:
  explicit BaseLock(const std::string& base);
  ~BaseLock();
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  bool try_take();

  std::string path_;
  Descriptor fd_;
};

}  // namespace pelmoran
