/*
 * Checks, mostly by tables of cases, the functions that put a bot's limits into words and those
 * that read them from a user's text. Sizes and verdicts are compared as exact strings. The parsers
 * report success by their result and write through a pointer, so their tests preset the target and
 * look at both. A rejected text must leave the target as it was.
 */
#include "arena/bots/bot_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace arena {
namespace {

// A unit is used only when it divides the size without remainder: 65536 is 64 * 1024 and reads 64
// KiB, while 1025 leaves 1 over and stays in bytes. Zero stays in bytes too.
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
  // 64 * 2^20 bytes, so the verdict must read 64 MiB.
  limits.memory_bytes = 64 << 20;
  limits.processes = 64;
  const struct {
    BotStop stop;
    // Passed in every case, but only the text for SIGNAL shows it.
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
    // No case expects 12345, so a parse that succeeds without writing its result is caught.
    std::uint64_t bytes = 12345;
    ASSERT_TRUE(parseSize(c.text, &bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Units are matched by exact spelling and case. The last text is 2^34 * 2^30 = 2^64, which wraps
// to 0 in 64 bits, so a bound checked only after the multiplication would let it through.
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
// The upper bound of 4096 is itself accepted, but 4096.001 is not. A point needs digits on both
// sides, so ".5" and "1." are refused.
TEST(BotLimits, ParseCpusReadsCoresWithUpToThreeDecimals) {
  const struct {
    const char* text;
    bool ok;
    double cpus;
  } cases[] = {
      {"1", true, 1.0},       {"0.5", true, 0.5},     {"2.25", true, 2.25},
      {"0", true, 0.0},       {"0.001", true, 0.001}, {"4096", true, 4096.0},
      {"4096.001", false, 0}, {"4097", false, 0},     {"0.0001", false, 0},
      {"", false, 0},         {".5", false, 0},       {"1.", false, 0},
      {"-1", false, 0},       {"+1", false, 0},       {"1e3", false, 0},
      {" 1", false, 0},       {"1 ", false, 0},       {"1.2.3", false, 0},
      {"99999", false, 0},    {"one", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double cpus = -1;
    EXPECT_EQ(parseCpus(c.text, &cpus), c.ok);
    EXPECT_DOUBLE_EQ(cpus, c.ok ? c.cpus : -1);
  }
}

TEST(BotLimits, ParseUseKnowsOffAutoAndOnOnly) {
  Use use = Use::AUTO;
  EXPECT_TRUE(parseUse("off", &use));
  EXPECT_EQ(use, Use::OFF);
  EXPECT_TRUE(parseUse("on", &use));
  EXPECT_EQ(use, Use::ON);
  // Parsed after "on", so that AUTO here comes from this call and not from the initial value.
  EXPECT_TRUE(parseUse("auto", &use));
  EXPECT_EQ(use, Use::AUTO);
  for (const char* bad : {"", "yes", "ON", "true", "auto "}) {
    EXPECT_FALSE(parseUse(bad, &use)) << bad;
    EXPECT_EQ(use, Use::AUTO);
  }
}

}  // namespace arena
