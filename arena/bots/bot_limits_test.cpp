#include "arena/bots/bot_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace arena {
namespace {

TEST(BotLimits, SizeTextUsesTheLargestWholeUnit) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {1073741824, "1 GiB"},
      {536870912, "512 MiB"},
      {65536, "64 KiB"},
      {1000, "1000 bytes"},
      {1536, "1536 bytes"},  // 1.5 KiB: not whole
      {3072, "3 KiB"},
      {1025, "1025 bytes"},
      {3221225472, "3 GiB"},
      {std::uint64_t{1} << 50, "1048576 GiB"},  // no unit above GiB
      {1, "1 bytes"},
      {0, "0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(sizeText(c.bytes), c.text);
  }
}

TEST(BotLimits, VerdictTextNamesTheLimitAndItsNumber) {
  BotLimits limits;
  limits.memory_bytes = 64 << 20;
  limits.processes = 64;
  const struct {
    BotStop stop;
    int signal;
    const char* text;
  } cases[] = {
      {BotStop::NONE, 0, ""},
      {BotStop::MEMORY, 9, "memory limit (64 MiB)"},
      {BotStop::PROCESSES, 0, "process limit (64)"},
      {BotStop::CPU, 24, "CPU limit"},
      {BotStop::OUTPUT, 25, "output limit"},
      {BotStop::SIGNAL, 11, "killed by signal 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(verdictText(c.stop, limits, c.signal), c.text);
  }
  limits.memory_bytes = 1000;
  EXPECT_EQ(verdictText(BotStop::MEMORY, limits, 9), "memory limit (1000 bytes)");
}

TEST(BotLimits, ParseSizeReadsWholeNumbersWithAUnit) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"1000", 1000},
      {"0", 0},
      {"1000B", 1000},
      {"64KiB", 65536},
      {"512MiB", 536870912},
      {"1GiB", 1073741824},
      {"007MiB", 7 << 20},
      {"1048576GiB", std::uint64_t{1} << 50},  // the largest
      {"1125899906842624", std::uint64_t{1} << 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint64_t bytes = 12345;
    ASSERT_TRUE(parseSize(c.text, &bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(BotLimits, ParseSizeRejectsAnythingElse) {
  const char* const cases[] = {
      "", "GiB", "1G", "2M", "1gib", "1GIB", "1 GiB", " 1", "1 ", "-1", "+1", "1.5GiB", "1KB",
      "1MB", "0x10", "1GiBB", "1e3",
      "1048577GiB",        // just over 2^50
      "1125899906842625",  // 2^50 + 1
      "99999999999999999999999999",  // would overflow 64 bits
      "17179869184GiB",    // 2^64 bytes, whose shift would wrap
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::uint64_t bytes = 12345;
    EXPECT_FALSE(parseSize(text, &bytes));
    EXPECT_EQ(bytes, 12345u);
  }
}

}  // namespace
}  // namespace arena
