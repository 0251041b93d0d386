/*
 * Checks how a lobby hands out its places, some for bots that it asks to start in turn and some
 * for players who join by hand. The tests walk a lobby through calls such as started, join and
 * leave, then read the outcome from botToStart, complete and names. A started bot is recognised by
 * the number passed to started(): a join whose list holds that number takes the bot's place,
 * whether it stands first or further along.
 */
#include "arena/game/lobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arena {
namespace {

std::vector<std::string> names(const Lobby& lobby) {
  std::vector<std::string> out;
  for (const Lobby::Entry& entry : lobby.entries()) {
    // Bots are numbered from 0 in an entry but from 1 in this text, so bot 0 reads "first=bot1"; a
    // negative bot marks a player by hand, who gets the bare name.
    out.push_back(entry.name + (entry.bot >= 0 ? "=bot" + std::to_string(entry.bot + 1) : ""));
  }
  return out;
}

TEST(LobbyTest, BotsStartOneAtATimeInTheirOrder) {
  Lobby lobby(2, 0);
  EXPECT_EQ(lobby.botToStart(), 0);
  lobby.started(0, 100);
  EXPECT_EQ(lobby.botToStart(), -1) << "the second waits for the first to join";
  EXPECT_TRUE(lobby.join(7, "first", {4321, 100, 1}));
  EXPECT_EQ(lobby.botToStart(), 1);
  lobby.started(1, 200);
  EXPECT_FALSE(lobby.complete());
  EXPECT_TRUE(lobby.join(8, "second", {200, 1}));
  EXPECT_TRUE(lobby.complete());
  EXPECT_EQ(names(lobby), (std::vector<std::string>{"first=bot1", "second=bot2"}));
}

TEST(LobbyTest, APlayerByHandThatJoinsFirstDoesNotTakeTheBotsPlace) {
  Lobby lobby(1, 1);
  lobby.started(0, 100);
  EXPECT_TRUE(lobby.join(1, "by-hand", {555, 555, 1}));
  EXPECT_TRUE(lobby.join(2, "bot", {777, 100, 1}));
  EXPECT_EQ(names(lobby), (std::vector<std::string>{"by-hand", "bot=bot1"}));
  EXPECT_TRUE(lobby.complete());
}

TEST(LobbyTest, OneNotKnownAsABotsTakesAPlaceByHandFirst) {
  Lobby lobby(2, 1);
  lobby.started(0, 100);
  // A program that left the bot's family, as one under an emulator does.
  EXPECT_TRUE(lobby.join(1, "stranger", {556, 556, 1}));
  // The one place by hand is taken by now, so a join with no numbers at all is put down to bot 0,
  // the one bot awaited.
  EXPECT_TRUE(lobby.join(2, "untold", {}));
  EXPECT_EQ(names(lobby), (std::vector<std::string>{"stranger", "untold=bot1"}));
  EXPECT_EQ(lobby.botToStart(), 1);
  // No bot awaited and no place by hand: no place at all.
  EXPECT_FALSE(lobby.join(3, "late", {557}));
  lobby.started(1, 200);
  EXPECT_TRUE(lobby.join(4, "second bot", {200}));
  EXPECT_TRUE(lobby.complete());
}

TEST(LobbyTest, APlaceLeftBeforeTheStartIsFreeAgain) {
  Lobby lobby(1, 1);
  lobby.started(0, 100);
  EXPECT_TRUE(lobby.join(1, "first", {555}));
  lobby.leave(1);
  EXPECT_TRUE(lobby.join(2, "second", {556}));
  EXPECT_FALSE(lobby.complete());
  // The bot's place too: its program may connect again.
  EXPECT_TRUE(lobby.join(3, "bot", {100}));
  lobby.leave(3);
  EXPECT_EQ(lobby.botsAwaited(), (std::vector<int>{0}));
  EXPECT_TRUE(lobby.join(4, "bot again", {100}));
  EXPECT_TRUE(lobby.complete());
  EXPECT_EQ(names(lobby), (std::vector<std::string>{"second", "bot again=bot1"}));
}

TEST(LobbyTest, ABotThatEndsOrCannotStartGivesUpItsPlace) {
  Lobby lobby(3, 0);
  lobby.started(0, -1);  // could not start
  EXPECT_EQ(lobby.botToStart(), 1);
  lobby.started(1, 200);
  EXPECT_TRUE(lobby.awaitingBots());
  lobby.ended(1);
  // Bots 0 and 1 have each given up a place, so one of the three is left and the third bot alone
  // completes the lobby.
  EXPECT_EQ(lobby.placesOpen(), 1);
  EXPECT_EQ(lobby.botToStart(), 2);
  lobby.started(2, 300);
  EXPECT_TRUE(lobby.join(1, "third", {300}));
  EXPECT_TRUE(lobby.complete());
  EXPECT_EQ(names(lobby), (std::vector<std::string>{"third=bot3"}));
}

}  // namespace
}  // namespace arena
