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

// How a game of the tests is played: lockstep with turns of 1000 ms, or
// in realtime with a tick every 100 ms; from its start, or resumed at
// `from_tick` of the same game played on without a command.
struct GamePlan {
  int players = 1;
  int ticks = 5;
  int max_commands = 5;
  bool realtime = false;
  int from_tick = 0;
};

GamePlan lockstep(int players, int ticks, int max_commands) {
  GamePlan plan;
  plan.players = players;
  plan.ticks = ticks;
  plan.max_commands = max_commands;
  return plan;
}

// A game of `players` (on links 10, 11, ...) for `ticks` ticks, with a
// twin referee of the same seed, played by hand, to tell the states that
// the players are to be sent. A link the session closes is gone at once,
// its player out, as the connection table has it.
struct Game {
  Game(int players, int ticks, int max_commands = 5)
      : Game(lockstep(players, ticks, max_commands)) {}

  explicit Game(const GamePlan& plan) : twin(smallRules(plan.ticks), 5, plan.max_commands) {
    std::vector<Referee::Entrant> entrants;
    std::vector<GameSession::Seat> seats;
    for (int player = 0; player < plan.players; ++player) {
      entrants.push_back({"p" + std::to_string(player + 1), 0, 0});
      GameSession::Seat seat;
      seat.link = 10 + player;
      seats.push_back(seat);
    }
    twin.start(entrants);
    for (int tick = 0; tick < plan.from_tick; ++tick) twin.tick();
    std::unique_ptr<Referee> referee;
    if (plan.from_tick > 0) {
      // Of another seed: what it plays on is the world it is given.
      referee = std::make_unique<Referee>(smallRules(plan.ticks), 99, plan.max_commands);
      std::vector<int> cloud_ids;
      for (const Standing& player : twin.standings()) cloud_ids.push_back(player.cloud_id);
      referee->resume(entrants, twin.world(), cloud_ids, "no cloud at the tick started from");
    } else {
      referee = std::make_unique<Referee>(smallRules(plan.ticks), 5, plan.max_commands);
      referee->start(entrants);
    }
    session = std::make_unique<GameSession>(std::move(referee), std::move(seats), plan.max_commands,
                                            &outbox, &host);
    host.session = session.get();
    outbox.on_close = [this](int link, const std::string& why) {
      session->left(link - 10, why, host.now);
    };
    std::unique_ptr<GameClock> clock;
    if (plan.realtime) {
      clock = std::make_unique<RealtimeClock>(10);
    } else {
      clock = std::make_unique<LockstepClock>(std::chrono::milliseconds(1000));
    }
    session->start(std::move(clock), kStart);
    for (int player = 0; player < plan.players; ++player) expected[10 + player] = "START\n";
  }

  // A line of `player`, unless its link is gone: the connection table
  // reads no more of a dropped connection.
  void say(int player, const std::string& line) {
    if (outbox.isClosed(10 + player)) return;
    session->line(player, line, host.now);
    host.pumpAll();
  }
  // The time moves on to `ms` from the start, and the clock is run.
  void at(int ms) {
    host.now = kStart + std::chrono::milliseconds(ms);
    host.pumpAll();
  }
  // What `player` is to be sent for the twin's world.
  std::string state(int player) const { return formatState(twin.world(), player); }
  // The line that tells `player` its result.
  std::string result(int player) const {
    const Referee& referee = session->referee();
    return "GAME_OVER rank " + std::to_string(referee.standing(player).rank) + " of " +
           std::to_string(referee.standings().size()) + "\n";
  }

  FakeOutbox outbox;
  SessionHost host;
  Referee twin;
  std::unique_ptr<GameSession> session;
  std::map<int, std::string> expected;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(GameSessionTest, LockstepAnswersEveryRequestMadeAhead) {
  Game game(2, 6);
  game.say(0, "GET_STATE");
  game.say(0, "GET_STATE");
  game.say(0, "GET_STATE");
  EXPECT_EQ(game.outbox.sent, game.expected) << "the round waits for the second player";
  // Each round closes 900 ms after the one before, within the turn.
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    if (tick > 0) game.twin.tick();
    game.at(900 * (tick + 1));
    game.say(1, "GET_STATE");
    game.expected[10] += game.state(0);
    game.expected[11] += game.state(1);
    EXPECT_EQ(game.outbox.sent, game.expected);
  }
  EXPECT_EQ(game.host.ticks, 2);
  EXPECT_TRUE(game.outbox.closes.empty());
  // Ticks 3 to 5 as both ask; after tick 6, the last, the results.
  for (int tick = 3; tick <= 6; ++tick) {
    SCOPED_TRACE(tick);
    game.twin.tick();
    game.at(900 * (tick + 1));
    game.say(0, "GET_STATE");
    game.say(1, "GET_STATE");
    for (int player = 0; player < 2; ++player) {
      game.expected[10 + player] += tick < 6 ? game.state(player) : game.result(player);
    }
    EXPECT_EQ(game.outbox.sent, game.expected);
  }
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"tick limit"});
  EXPECT_EQ(game.outbox.closes,
            (std::vector<FakeOutbox::Close>{{10, "game over", true}, {11, "game over", true}}));
  for (int player = 0; player < 2; ++player) {
    SCOPED_TRACE(player);
    EXPECT_EQ(game.session->referee().standing(player).left, "game over");
    EXPECT_EQ(game.session->referee().standing(player).timeouts, 0);
  }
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
  game.at(3);
  game.say(0, "GET_STATE");
  expected += game.state(0);
  // The second tick is the last: the next request learns the result.
  game.at(8);
  game.say(0, "GET_STATE");
  expected += "GAME_OVER rank 1 of 1\n";
  EXPECT_EQ(game.outbox.sent[10], expected);
  EXPECT_EQ(game.outbox.closes, (std::vector<FakeOutbox::Close>{{10, "game over", true}}));
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"tick limit"});
  EXPECT_TRUE(game.session->over());
  EXPECT_EQ(game.host.records.size(), 2u) << "one record a tick";
  // A reply to the state of every tick before the last, none after it.
  EXPECT_EQ(game.session->seats()[0].reply_ms, (std::vector<double>{3, 5}));
}

// The third of three players misbehaves from the start; the other two ask
// for every state, and while the third is in, each round waits for the
// turn time-out.
TEST(GameSessionTest, APlayerThatMisbehavesDropsOutAndTheOthersPlayOn) {
  const struct {
    const char* name;
    std::vector<std::string> lines;  // the third player's, before the first round
    std::string sent;                // to it, after START
    std::string why;                 // it left
  } cases[] = {
      {"garbage", std::vector<std::string>(10, "\x01\x02garbage\xff"),
       repeated("ERROR unknown command: \"??garbage?\"\n", 10), "sent 10 bad commands"},
      // Past the budget of a tick, every command is a bad one.
      {"a flood of winds", std::vector<std::string>(20000, "WIND 0 0"),
       repeated("OK\n", 32) + repeated("ERROR more than 32 commands in one tick\n", 10),
       "sent 10 bad commands"},
      {"a player that never answers", {}, "", "timed out 3 turns in a row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(3, 6, 32);
    for (const std::string& line : c.lines) game.say(2, line);
    int ms = 0;
    for (int round = 0; round < 20 && !game.session->over(); ++round) {
      const std::string before = game.outbox.sent[10];
      game.say(0, "GET_STATE");
      game.say(1, "GET_STATE");
      if (game.outbox.sent[10] == before) game.at(ms += 1000);
    }
    EXPECT_EQ(game.outbox.sent[12], "START\n" + c.sent);
    EXPECT_EQ(game.session->referee().standing(2).left, c.why);
    EXPECT_EQ(game.outbox.closes,
              (std::vector<FakeOutbox::Close>{
                  {12, c.why, true}, {10, "game over", true}, {11, "game over", true}}));
    EXPECT_EQ(game.host.ends, std::vector<std::string>{"tick limit"});
    // The others had the state of every tick, and then their results.
    for (int player = 0; player < 2; ++player) {
      SCOPED_TRACE(player);
      const std::string& sent = game.outbox.sent[10 + player];
      for (int tick = 0; tick < 6; ++tick) {
        EXPECT_NE(sent.find("BEGIN_STATE " + std::to_string(tick) + "\r\n"), std::string::npos)
            << tick;
      }
      const std::string result = game.result(player);
      ASSERT_GE(sent.size(), result.size());
      EXPECT_EQ(sent.substr(sent.size() - result.size()), result);
    }
    // What one player costs the replay is bounded by the budget of a tick.
    EXPECT_EQ(game.host.records.size(), 6u);
    for (const TickRecord& record : game.host.records) EXPECT_LE(record.commands.size(), 32u);
  }
}

TEST(GameSessionTest, AGameResumedAtATickPlaysOnFromItsWorld) {
  GamePlan plan;
  plan.players = 2;
  plan.ticks = 8;
  plan.from_tick = 5;
  Game game(plan);
  EXPECT_EQ(game.session->firstTick(), 5);
  // The first state is the world of tick 5; then those of ticks 6 and 7;
  // after tick 8, the last, the results. The players reply a few
  // milliseconds after each state: player 1 first, player 2 closing the round.
  const int replies[][2] = {{4, 6}, {9, 10}, {12, 15}};
  game.say(0, "GET_STATE");
  game.say(1, "GET_STATE");
  for (int tick = 5; tick <= 8; ++tick) {
    SCOPED_TRACE(tick);
    if (tick > 5) game.twin.tick();
    for (int player = 0; player < 2; ++player) {
      game.expected[10 + player] += tick < 8 ? game.state(player) : game.result(player);
    }
    EXPECT_EQ(game.outbox.sent, game.expected);
    if (tick == 8) break;
    for (int player = 0; player < 2; ++player) {
      game.at(replies[tick - 5][player]);
      game.say(player, "GET_STATE");
    }
  }
  EXPECT_EQ(game.host.ends, std::vector<std::string>{"tick limit"});
  EXPECT_EQ(game.host.records.size(), 3u) << "ticks 6 to 8";
  // Reply times count from the game's first tick, 5.
  EXPECT_EQ(game.session->seats()[0].reply_ms, (std::vector<double>{4, 3, 2}));
  EXPECT_EQ(game.session->seats()[1].reply_ms, (std::vector<double>{6, 4, 5}));
}

// In realtime a player is sent a state at once whenever it asks, and the
// world ticks every 100 ms whatever the players do.
TEST(GameSessionTest, AReplyIsTimedFromTheStateToThePlayersNextLine) {
  GamePlan plan;
  plan.ticks = 10;
  plan.realtime = true;
  Game game(plan);
  const struct {
    int ms;
    const char* line;  // empty: the time passes and nothing is said
  } script[] = {
      {0, "GET_STATE"},    // a state of tick 0, sent at 0
      {7, "WIND 0 0"},     // the reply: 7 ms
      {9, "GET_STATE"},    // no reply, as none is awaited; a state, sent at 9
      {20, "GET_STATE"},   // 11 ms: the longest of tick 0; a state, sent at 20
      {25, "WIND 0 0"},    // 5 ms
      {100, ""},           // tick 1: no state is sent
      {200, ""},           // tick 2
      {203, "GET_STATE"},  // a state of tick 2
      {215, "WIND 0 0"},   // 12 ms
      {250, "GET_STATE"},  // a state no reply comes to
  };
  for (const auto& step : script) {
    game.at(step.ms);
    if (*step.line != '\0') game.say(0, step.line);
  }
  EXPECT_EQ(game.session->tickNumber(), 2);
  const GameSession::Seat& seat = game.session->seats()[0];
  EXPECT_EQ(seat.reply_ms, (std::vector<double>{11, -1, 12}));
  EXPECT_EQ(seat.latencies_ms, (std::vector<double>{7, 11, 5, 12}));
  EXPECT_TRUE(seat.awaiting_reply);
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
