/*
 * Pins the protocol down to its bytes: which lines parse, how a state is written and what the
 * short replies look like. The formatter tests use formatState as their reference, since it makes
 * its text with a new StateFormatter and so copies nothing from an earlier one. A long-lived
 * formatter must give the same text after each change of the world. The worlds are seeded with
 * fixed numbers, so a failure can be repeated.
 */
#include "arena/game/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace arena {
namespace {

TEST(ParseCommandTest, AcceptsTheProtocolsCommands) {
  struct Case {
    const char* line;
    Command::Type type;
    const char* name;
    std::int32_t dx, dy;
  };
  // The least 32-bit number is spelt -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus sign is applied to it.
  const Case cases[] = {
      {"GET_STATE", Command::GET_STATE, "", 0, 0},
      {"GET_STATE\r", Command::GET_STATE, "", 0, 0},  // typed by hand
      {"NAME kelvanor", Command::NAME, "kelvanor", 0, 0},
      {"WIND 12 16", Command::WIND, "", 12, 16},
      {"WIND -11 0", Command::WIND, "", -11, 0},
      {"WIND -2147483648 2147483647", Command::WIND, "", -2147483647 - 1, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Command command = parseCommand(c.line);
    EXPECT_EQ(command.type, c.type);
    EXPECT_EQ(command.name, c.name);
    EXPECT_EQ(command.dx, c.dx);
    EXPECT_EQ(command.dy, c.dy);
  }
}

TEST(ParseCommandTest, RejectsEverythingElseWithAReason) {
  // Several lines miss by one step: the last name has 33 characters, 2147483648 is one above the
  // greatest number, and "WIND - 1" gives a minus sign without digits.
  const char* const lines[] = {
      "",           "get_state",
      "GET_STATE ", "NAME",
      "NAME ",      "NAME a b",
      "WIND",       "WIND 1",
      "WIND 1 2 3", "WIND 1.5 2",
      "WIND x 2",   "WIND 1  2",
      "WIND +1 2",  "WIND 2147483648 0",
      "WIND - 1",   "HELLO",
      "\x01\xff",   "NAME 012345678901234567890123456789012",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const Command command = parseCommand(line);
    EXPECT_EQ(command.type, Command::INVALID);
    EXPECT_FALSE(command.error.empty());
  }
}

TEST(FormatStateTest, WritesEveryLineWithCarriageReturnAndLineFeed) {
  Rules rules;
  // No rainclouds of the world's own, so the two placed below are the whole state.
  rules.rainclouds = 0;
  Simulation world(rules, 1);
  WorldCloud rain;
  rain.x = 1.5;
  rain.y = 2;
  rain.vx = -0.25;
  rain.vy = 0;
  rain.vapour = 40;
  world.place(rain);
  WorldCloud storm;
  storm.kind = Kind::THUNDERSTORM;
  storm.owner = 7;
  storm.x = 100;
  // Exactly halfway between two hundredths, and expected as 200.12, not 200.13; the vapour 199.999
  // does round up, to 200.00. The raincloud's x becomes 1.5 - 0.25 * 0.15 = 1.4625, written 1.46.
  storm.y = 200.125;
  storm.vapour = 199.999;
  world.place(storm);
  world.tick();
  // Moved by one tick of the default rules (0.15 s).
  EXPECT_EQ(formatState(world, 7),
            "BEGIN_STATE 1\r\nYOU 1\r\n"
            "RAINCLOUD 1.46 2.00 -0.25 0.00 40.00\r\n"
            "THUNDERSTORM 100.00 200.12 0.00 0.00 200.00\r\n"
            "END_STATE\r\n");
  // Player 8 owns no cloud. The 23 bytes are 15 for the first line and 8 for "YOU -1", each with
  // its CR LF.
  EXPECT_EQ(formatState(world, 8).substr(0, 23), "BEGIN_STATE 1\r\nYOU -1\r\n");
}

TEST(FormatStateTest, TheFormatterRemakesItsLinesWhenTheWorldChanges) {
  Simulation world(Rules(), 4);
  world.addPlayer(0);
  world.addPlayer(1);
  world.seedRainclouds();
  StateFormatter formatter;
  EXPECT_EQ(formatter.stateFor(world, 0).joined(), formatState(world, 0));
  EXPECT_EQ(formatter.stateFor(world, 1).joined(), formatState(world, 1));
  world.applyWind(1, 3, 4);  // between ticks, as a realtime player may
  EXPECT_EQ(formatter.stateFor(world, 0).joined(), formatState(world, 0));
  world.tick();
  EXPECT_EQ(formatter.stateFor(world, 1).joined(), formatState(world, 1));
  EXPECT_NE(formatState(world, 0), formatState(world, 1));  // the YOU lines differ
}

// Winds between ticks, ticks with absorptions, vanishings and new clouds,
// a player leaving: the formatter, which copies the lines of clouds that did
// not change, must give the text made from nothing every time.
TEST(FormatStateTest, TheFormatterAgreesWithAFreshTextThroughAGame) {
  Rules rules;
  rules.respawn_every = 3;
  rules.rainclouds = 60;
  Simulation world(rules, 11);
  for (int player = 0; player < 4; ++player) world.addPlayer(player);
  world.seedRainclouds();
  WorldCloud edge;
  edge.x = rules.width + 5;  // bounces back with vx going from 0 to -0
  edge.y = 300;
  edge.vapour = 30;
  world.place(edge);
  StateFormatter formatter;
  Random random(3);
  // The text is compared after steps that leave the world alone too, where the formatter hands out
  // the body it kept.
  for (int step = 0; step < 300; ++step) {
    const int player = static_cast<int>(random.next() % 4);
    switch (random.next() % 4) {
      case 0:
        world.tick();
        break;
      case 1:
        // The change in x runs from -3 to 3: a remainder of 0 gives 0.0 - 3.0. Converting to
        // double before subtracting keeps the negative values from wrapping around.
        world.applyWind(player, static_cast<double>(random.next() % 7) - 3.0, 1.0);
        break;
      case 2:
        if (step == 150) world.releasePlayer(player);
        break;
      default:
        break;
    }
    // Stops at the first difference, because a wrong line would be copied into the texts of later
    // steps and hide where it began.
    ASSERT_EQ(formatter.stateFor(world, player).joined(), formatState(world, player))
        << "step " << step;
  }
}

// A cloud that bounced off the right edge at rest moves at -0; a WIND of
// 0 0 then turns that into 0 and changes nothing else: "-0.00" must become
// "0.00" all the same.
TEST(FormatStateTest, TheFormatterTellsMinusZeroFromZero) {
  Simulation world(Rules(), 1);
  WorldCloud storm;
  storm.kind = Kind::THUNDERSTORM;
  storm.owner = 0;
  storm.x = Rules().width + 5;
  storm.y = 300;
  storm.vapour = 100;
  world.place(storm);
  world.tick();
  StateFormatter formatter;
  EXPECT_NE(formatter.stateFor(world, 0).joined().find(" -0.00 0.00 100.00"), std::string::npos);
  // 0 and -0 compare equal with ==, so a formatter that compared values that way would copy the
  // old line here.
  ASSERT_EQ(world.applyWind(0, 0, 0), Simulation::WindResult::APPLIED);
  EXPECT_EQ(formatter.stateFor(world, 0).joined(), formatState(world, 0));
  // The leading space matters: without it the search would also match inside "-0.00 0.00 100.00".
  EXPECT_NE(formatState(world, 0).find(" 0.00 0.00 100.00"), std::string::npos);
}

TEST(FormatStateTest, PlayersShareTheCloudLinesUntilTheWorldChanges) {
  Simulation world(Rules(), 4);
  world.addPlayer(0);
  world.addPlayer(1);
  world.seedRainclouds();
  StateFormatter formatter;
  const SplitText first = formatter.stateFor(world, 0);
  const SplitText second = formatter.stateFor(world, 1);
  // The same address shows that the second player's state was served without making the lines
  // again.
  EXPECT_EQ(first.shared.get(), second.shared.get());
  EXPECT_NE(first.own, second.own);
  world.tick();
  const SplitText after = formatter.stateFor(world, 0);
  // `first` still holds the old body, so its memory cannot have been reused for the new one, and
  // different addresses do mean different texts.
  EXPECT_NE(after.shared.get(), first.shared.get());
  EXPECT_NE(*after.shared, *first.shared);
  EXPECT_EQ(after.size(), formatState(world, 0).size());
}

TEST(ReplyLinesTest, AreTheProtocolsBytes) {
  EXPECT_EQ(welcomeLine("kelvanor"), "WELCOME kelvanor\n");
  EXPECT_EQ(startLine(), "START\n");  // no carriage return: it would not start a player
  EXPECT_EQ(windReply(Simulation::WindResult::APPLIED), "OK\n");
  EXPECT_EQ(windReply(Simulation::WindResult::REFUSED), "REFUSED not enough vapour\n");
  EXPECT_EQ(errorLine("unknown command"), "ERROR unknown command\n");
  EXPECT_EQ(gameOverLine(2, 3), "GAME_OVER rank 2 of 3\n");
}

}  // namespace
}  // namespace arena
