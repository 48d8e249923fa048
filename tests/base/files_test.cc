// Files replaced whole and all together, never through a planted link and
// never over an input; inputs only from regular files; one program at a
// time on a base name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "file_traps.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const ScratchDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
  return n;
}

std::string at(const ScratchDir& dir, const char* name) { return (dir / name).string(); }

TEST(ReplaceFiles, WritesEveryFileWholeAndThroughNoPlantedLink) {
  ScratchDir dir("replace_links");
  spit(dir / "victim", "keep\n");
  spit(dir / "a", "earlier a\n");
  plant_links(dir, "a", dir / "victim");
  plant_links(dir, "b", dir / "victim");
  const std::size_t before = entries(dir);
  replace_files({{at(dir, "a"), "new a\n"}, {at(dir, "b"), "new b\n"}});
  EXPECT_EQ(slurp(dir / "a"), "new a\n");
  EXPECT_EQ(slurp(dir / "b"), "new b\n");
  EXPECT_EQ(slurp(dir / "victim"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir / "a.partial"));
  EXPECT_EQ(entries(dir), before + 1) << "b, and no temporary file left";
}

// The second file of each case cannot be written; the first keeps its
// earlier contents, or does not appear when it is new, and nothing else
// is left in the folder.
TEST(ReplaceFiles, AllOrNone) {
  const struct {
    const char* what;
    bool first_exists;
    void (*block_second)(const ScratchDir&);
    std::string second;
  } cases[] = {
      {"the second is a folder", true, [](const ScratchDir& d) { fs::create_directory(d / "b"); },
       "b"},
      {"the second is a folder, the first new", false,
       [](const ScratchDir& d) { fs::create_directory(d / "b"); }, "b"},
      {"the second's folder is missing", true, [](const ScratchDir&) {}, "missing/b"},
      {"the second is a folder with files", true,
       [](const ScratchDir& d) {
         fs::create_directory(d / "b");
         spit(d / "b" / "inside", "x");
       },
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("replace_all_or_none");
    if (c.first_exists) spit(dir / "a", "earlier a\n");
    c.block_second(dir);
    const std::size_t before = entries(dir);
    try {
      replace_files({{at(dir, "a"), "new a\n"}, {(dir / c.second).string(), "new b\n"}});
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), (dir / c.second).string());
    }
    EXPECT_EQ(dir.has("a"), c.first_exists);
    if (c.first_exists) {
      EXPECT_EQ(slurp(dir / "a"), "earlier a\n");
    }
    EXPECT_EQ(entries(dir), before);
  }
}

TEST(RefuseOutputsOverInputs, TheSameFileUnderAnyNameIsRefused) {
  ScratchDir dir("refuse_inputs");
  spit(dir / "in", "data\n");
  spit(dir / "other", "other\n");
  fs::create_symlink(dir / "in", dir / "soft");
  fs::create_hard_link(dir / "in", dir / "hard");
  fs::create_symlink("in", dir / "relative");
  const struct {
    const char* output;
    bool refused;
  } cases[] = {{"in", true},       {"soft", true},   {"hard", true},
               {"relative", true}, {"other", false}, {"absent", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::vector<std::string> outputs = {at(dir, "absent"), at(dir, c.output)};
    if (c.refused) {
      EXPECT_THROW(refuse_outputs_over_inputs(outputs, {at(dir, "in")}), IoError);
    } else {
      EXPECT_NO_THROW(refuse_outputs_over_inputs(outputs, {at(dir, "in")}));
    }
  }
  EXPECT_NO_THROW(refuse_outputs_over_inputs({at(dir, "in")}, {at(dir, "absent")}));
}

TEST(ReadRegularFile, AnythingButARegularFileIsRefusedUnread) {
  ScratchDir dir("read_regular");
  spit(dir / "plain", "text\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero");
  const struct {
    const char* name;
    ReadFault fault;
  } cases[] = {{"plain", ReadFault::none},
               {"fifo", ReadFault::not_regular},
               {"folder", ReadFault::not_regular},
               {"zero", ReadFault::not_regular},
               {"absent", ReadFault::cannot_open}};
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(read_regular_file(at(dir, c.name), text), c.fault) << c.name;
    if (c.fault == ReadFault::none) {
      EXPECT_EQ(text, "text\n");
    }
  }
}

TEST(BaseLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  ScratchDir dir("base_lock");
  const std::string base = at(dir, "T");
  {
    const BaseLock first(base);
    EXPECT_TRUE(dir.has("T.lock"));
    EXPECT_THROW(BaseLock second(base), IoError);
  }
  EXPECT_FALSE(dir.has("T.lock")) << "the holder removes the file";
  {
    const HeldLock elsewhere(dir, "T");
    try {
      const BaseLock refused(base);
      ADD_FAILURE() << "taken while held";
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), base + ".lock");
    }
  }
  // A file left by a run that crashed locks nothing; its next holder
  // removes it, as it would its own.
  EXPECT_TRUE(dir.has("T.lock"));
  EXPECT_NO_THROW(BaseLock after_crash(base));
  EXPECT_FALSE(dir.has("T.lock"));
}

TEST(BaseLock, ALinkNamedLikeTheLockIsNotFollowed) {
  ScratchDir dir("base_lock_link");
  spit(dir / "victim", "keep\n");
  fs::create_symlink(dir / "victim", dir / "T.lock");
  EXPECT_THROW(BaseLock refused(at(dir, "T")), IoError);
  EXPECT_TRUE(fs::is_symlink(dir / "T.lock"));
  EXPECT_EQ(slurp(dir / "victim"), "keep\n");
}

}  // namespace
}  // namespace pelmoran::test
