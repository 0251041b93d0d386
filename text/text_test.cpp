/*
 * Checks the in-place cutting of splitToken and the copying of substring and substringFrom. The
 * splitToken tests compare both the returned token and what is left in the buffer, because the
 * next call starts from that remainder. The substring tests also confirm that the source is
 * unchanged.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvanor {
namespace {

TEST(SplitTokenTest, CutsOneTokenAsTheTableSays) {
  struct Case {
    const char* before;
    bool drop;
    const char* token;
    const char* after;
  };
  // In "a  b" the cut at index 1 drops one space and leaves " b". In "  b" the first space belongs
  // to the token, so the second is the cut and "b" remains. A lone " " has no index 1 to cut at
  // and comes back whole.
  const Case cases[] = {
      {"a b c", true, "a", "b c"},   {"b c", true, "b", "c"},
      {"c", true, "c", "c"},         {"c", false, "c", "c"},
      {"a b c", false, "a", " b c"}, {" b c", false, " b", " c"},  // index 0 is never a cut
      {" c", true, " c", " c"},      {" c", false, " c", " c"},
      {"a  b", true, "a", " b"},     {"a   b", true, "a", "  b"},
      {"  b", true, " ", "b"},       {"ab ", true, "ab", ""},
      {"ab ", false, "ab", " "},     {" a b", true, " a", "b"},
      {" ", true, " ", " "},         {" ", false, " ", " "},
      {"  ", true, " ", ""},         {"A", true, "A", "A"},
      {"A", false, "A", "A"},        {"", true, "", ""},
      {"", false, "", ""},           {"END_STATE\r", true, "END_STATE\r", "END_STATE\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.before + "\" drop " + (c.drop ? "true" : "false"));
    // splitToken writes into its argument, and a string literal must not be modified. The extra 1
    // copies the NUL as well.
    std::vector<char> text(c.before, c.before + std::strlen(c.before) + 1);
    const char* address = text.data();
    OwnedText token = splitToken(text.data(), ' ', c.drop);
    EXPECT_STREQ(token.get(), c.token);
    EXPECT_STREQ(text.data(), c.after);
    // The remainder has to be moved to the front of the same array.
    EXPECT_EQ(text.data(), address);
  }
}

TEST(SplitTokenTest, TakesTheFieldsOfACloudLineOneByOne) {
  char text[] = "12.5 -3 0.25 1 40\r";
  const char* expected[] = {"12.5", "-3", "0.25", "1", "40\r"};
  for (const char* field : expected) {
    SCOPED_TRACE(field);
    // The temporary OwnedText lives until the end of the full expression, so the pointer from
    // get() is valid during the comparison.
    EXPECT_STREQ(splitToken(text, ' ', true).get(), field);
  }
  // The fifth call found no space, so it copied "40\r" without removing it.
  EXPECT_STREQ(text, "40\r");
}

// Text without a delimiter is never used up, so a caller cannot detect the end by waiting for an
// empty token; it has to know how many fields to take.
TEST(SplitTokenTest, LastTokenComesBackOnEveryFurtherCall) {
  char text[] = "1 2";
  EXPECT_STREQ(splitToken(text, ' ', true).get(), "1");
  for (int call = 0; call < 3; ++call) EXPECT_STREQ(splitToken(text, ' ', true).get(), "2");
  EXPECT_STREQ(text, "2");
}

TEST(SplitTokenTest, KeptDelimiterStartsEveryLaterToken) {
  char text[] = "a b c";
  EXPECT_STREQ(splitToken(text, ' ', false).get(), "a");
  // The buffer is now " b c". Index 0 is not a cut, so the search stops at index 2 and " c"
  // remains.
  EXPECT_STREQ(splitToken(text, ' ', false).get(), " b");
  EXPECT_STREQ(splitToken(text, ' ', false).get(), " c");
  EXPECT_STREQ(text, " c");
}

TEST(SubstringTest, CopiesTheStretchAndLeavesTheTextAlone) {
  struct Case {
    std::int32_t start;
    std::int32_t length;
    const char* expected;
  };
  // From start 2, a length of -1 becomes 6 - 2 = 4 characters. Start 6 is the NUL itself, still
  // allowed, and gives an empty text.
  const Case cases[] = {
      {2, 3, "cde"}, {2, -1, "cdef"}, {2, 0, ""}, {6, -1, ""}, {0, 6, "abcdef"}, {0, -1, "abcdef"},
  };
  const char text[] = "abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length));
    EXPECT_STREQ(substring(text, c.start, c.length).get(), c.expected);
  }
  EXPECT_STREQ(text, "abcdef");
}

TEST(SubstringTest, FromCopiesToTheEnd) {
  struct Case {
    std::int32_t start;
    const char* expected;
  };
  const Case cases[] = {{0, "abcdef"}, {4, "ef"}, {6, ""}};
  const char text[] = "abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_STREQ(substringFrom(text, c.start).get(), c.expected);
  }
  EXPECT_STREQ(text, "abcdef");
}

}  // namespace
}  // namespace kelvanor
