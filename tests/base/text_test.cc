// Text on its way to a terminal: every byte that a terminal would act on
// is shown as \xHH, every other byte as it stands.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace pelmoran {
namespace {

TEST(Printable, ControlBytesShowAsHexAndOtherTextStays) {
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"a screen-clearing escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"a window title set by OSC, ended by BEL", "\x1b]0;x\x07", "\\x1b]0;x\\x07"},
      {"line ends and a tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backspace over what went before", "ok\b\b", "ok\\x08\\x08"},
      {"the C1 control CSI as UTF-8 writes it",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"the last C1 control", "\xc2\x9f", "\\xc2\\x9f"},
      {"letters of other scripts, one of them ending in 0x9b", "\xc3\xa9\xc4\x9b\xd0\x96",
       "\xc3\xa9\xc4\x9b\xd0\x96"},
      {"a no-break space, just past the C1 controls", "\xc2\xa0", "\xc2\xa0"},
      {"a lead byte at the end", "x\xc2", "x\xc2"},
      {"plain text", "Items of d.csv (60 items)", "Items of d.csv (60 items)"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.what;
}

TEST(Printable, LinesKeepTheirLineFeedsOnly) {
  EXPECT_EQ(printable_lines("one\x1b[1m\ntwo\r\n\nthree"), "one\\x1b[1m\ntwo\\x0d\n\nthree");
  EXPECT_EQ(printable_lines("ends\n"), "ends\n");
  EXPECT_EQ(printable_lines(""), "");
}

}  // namespace
}  // namespace pelmoran
