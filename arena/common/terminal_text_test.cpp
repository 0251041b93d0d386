#include "arena/common/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace arena {
namespace {

TEST(PrintableTest, WritesOutWhatATerminalWouldObey) {
  struct Case {
    std::string text;
    std::string printed;
  } cases[] = {
      {"kelvanor", "kelvanor"},
      {"", ""},
      {"a\\b", "a\\b"},                                           // a backslash stays
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},  // clear, window title
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x98\x81 \xf0\x9f\x8c\xa7", "caf\xc3\xa9 \xe2\x98\x81 \xf0\x9f\x8c\xa7"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},             // the C1 CSI, as UTF-8
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is no control
      {"\x9b"
       "2J",
       "\\x9b2J"},  // the C1 CSI as a raw byte
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc3", "\\xc3"},                             // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xe2\x98", "\\xe2\\x98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(printable(c.text), c.printed);
  }
}

}  // namespace
}  // namespace arena
