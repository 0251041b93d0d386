#include "arena/game/game_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/outbox_fake.h"
#include "arena/game/protocol.h"
#include "arena/game/simulation.h"

namespace arena {
namespace {

using Time = GameSession::Time;

const Time kStart{};

Rules smallRules(int ticks) {
  Rules rules;
  rules.tick_limit = ticks;
  rules.rainclouds = 3;
  return rules;
}

// Stands in for the arena: the clock runs at once when asked, and the
// players' closes come back as departures, as the connection table has
// them.
class SessionHost : public GameSession::Host {
 public:
  void logLine(const std::string& text) override { logged.push_back(text); }
  void ticked() override { ++ticks; }
  void tickRecord(const TickRecord& record) override { records.push_back(record); }
  void gameOver(const std::string& reason, Time) override { ends.push_back(reason); }
  void pumpNow() override { pumpAll(); }
  void pumpSoon() override { ++pumps_asked; }

  // Runs the clock while more is due at once, as the arena's loop does.
  void pumpAll() {
    while (!session->over() && session->pump(now)) {
    }
  }

  GameSession* session = nullptr;
  Time now = kStart;
  std::vector<std::string> logged;
  int ticks = 0;
  std::vector<TickRecord> records;
  std::vector<std::string> ends;
  int pumps_asked = 0;
};

// A lockstep game of `players` (on links 10, 11, ...) for `ticks` ticks,
// with a twin referee of the same seed, played by hand, to tell the
// states that the players are to be sent.
struct Game {
  Game(int players, int ticks, int max_commands = 5) : twin(smallRules(ticks), 5, max_commands) {
    auto referee = std::make_unique<Referee>(smallRules(ticks), 5, max_commands);
    std::vector<Referee::Entrant> entrants;
    std::vector<GameSession::Seat> seats;
    for (int player = 0; player < players; ++player) {
      entrants.push_back({"p" + std::to_string(player + 1), 0, 0});
      GameSession::Seat seat;
      seat.link = 10 + player;
      seats.push_back(seat);
    }
    referee->start(entrants);
    twin.start(entrants);
    session = std::make_unique<GameSession>(std::move(referee), std::move(seats), max_commands,
                                            &outbox, &host);
    host.session = session.get();
    session->start(std::make_unique<LockstepClock>(std::chrono::milliseconds(1000)), kStart);
    for (int player = 0; player < players; ++player) expected[10 + player] = "START\n";
  }

  void say(int player, const std::string& line) {
    session->line(player, line, host.now);
    host.pumpAll();
  }
  // What `player` is to be sent for the twin's world.
  std::string state(int player) const { return formatState(twin.world(), player); }

  FakeOutbox outbox;
  SessionHost host;
  Referee twin;
  std::unique_ptr<GameSession> session;
  std::map<int, std::string> expected;
};

TEST(GameSessionTest, LockstepAnswersEveryRequestMadeAhead) {
  Game game(2, 6);
  game.say(0, "GET_STATE");
  game.say(0, "GET_STATE");
  game.say(0, "GET_STATE");
  EXPECT_EQ(game.outbox.sent, game.expected) << "the round waits for the second player";
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    if (tick > 0) game.twin.tick();
    game.say(1, "GET_STATE");
    game.expected[10] += game.state(0);
    game.expected[11] += game.state(1);
    EXPECT_EQ(game.outbox.sent, game.expected);
  }
  EXPECT_EQ(game.host.ticks, 2);
  EXPECT_TRUE(game.outbox.closes.empty());
}

TEST(GameSessionTest, AnswersThePlayersLinesByteForByte) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string sent;  // after START and the first state
    std::vector<FakeOutbox::Close> closes;
    int budget = 5;  // commands of a tick
  } cases[] = {
      {"a wind is taken", {"WIND 3 -4"}, "OK\n", {}},
      {"a wind beyond the vapour is refused",
       {"WIND -2147483648 0"},
       "REFUSED not enough vapour\n",
       {}},
      {"NAME is sent once", {"NAME again"}, "ERROR NAME is sent once\n", {}},
      {"an unknown command is quoted", {"HELLO"}, "ERROR unknown command: \"HELLO\"\n", {}},
      // Every command but a request counts against the budget, bad ones too.
      {"past the budget of a tick",
       {"WIND 0 0", "WIND 0 0", "WIND 0 0", "WIND 0 0", "WIND 0 0", "WIND 0 0"},
       "OK\nOK\nOK\nOK\nOK\nERROR more than 5 commands in one tick\n",
       {}},
      {"ten bad commands",
       {"X", "X", "X", "X", "X", "X", "X", "X", "X", "X"},
       [] {
         std::string errors;
         for (int i = 0; i < 10; ++i) errors += "ERROR unknown command: \"X\"\n";
         return errors;
       }(),
       {{10, "sent 10 bad commands", true}},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(1, 5, c.budget);
    game.say(0, "GET_STATE");
    std::string expected = "START\n" + game.state(0) + c.sent;
    for (const std::string& line : c.lines) game.say(0, line);
    EXPECT_EQ(game.outbox.sent[10], expected);
    EXPECT_EQ(game.outbox.closes, c.closes);
  }
}

TEST(GameSessionTest, APlayerLearnsItsResultAtTheEnd) {
  Game game(1, 2);
  game.say(0, "GET_STATE");
  std::string expected = "START\n" + game.state(0);
  game.twin.tick();
  game.say(0, "GET_STATE");
  expected += game.state(0);
  // The second tick is the last: the next request learns the result.
  game.say(0, "GET_STATE");
  expected += "GAME_OVER rank 1 of 1\n";
  EXPECT_EQ(game.outbox.sent[10], expected);
  EXPECT_EQ(game.outbox.closes, (std::vector<FakeOutbox::Close>{{10, "game over", true}}));
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"tick limit"});
  EXPECT_TRUE(game.session->over());
  EXPECT_EQ(game.host.records.size(), 2u) << "one record a tick";
}

TEST(GameSessionTest, AWindAfterTheEndIsABadCommand) {
  Game game(2, 5);
  game.session->end("interrupted", "interrupted", kStart);
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"interrupted"});
  game.say(0, "WIND 1 1");
  EXPECT_EQ(game.outbox.sent[10], "START\nERROR WIND needs a cloud in a running game\n");
}

TEST(GameSessionTest, APlayerLeavingLetsTheOthersPlayOn) {
  Game game(3, 5);
  game.session->left(0, "disconnected", kStart);
  EXPECT_TRUE(game.host.ends.empty());
  EXPECT_EQ(game.host.pumps_asked, 1) << "the others' turn may be due now";
  EXPECT_FALSE(game.session->referee().standing(0).in);
  game.session->left(1, "disconnected", kStart);
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"one player left"});
  EXPECT_EQ(game.host.pumps_asked, 1);
}

}  // namespace
}  // namespace arena
