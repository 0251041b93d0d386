#include "arena/server/lobby_desk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "arena/game/outbox_fake.h"

namespace arena {
namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the arena: bot `b` starts as process 100 + b, and a start
// or a give-up closes the desk, as the game's start does.
class DeskHost : public LobbyDesk::Host {
 public:
  int startBot(int bot) override {
    started.push_back(bot);
    return 100 + bot;
  }
  void startOrGiveUp(const std::string& why) override {
    starts.push_back(why);
    desk->close();
  }

  LobbyDesk* desk = nullptr;
  std::vector<int> started;
  std::vector<std::string> starts;
};

// Stands in for the connection table: a lineage is what the entry holds,
// and the log is kept line by line.
class DeskLinks : public LinkRegistry {
 public:
  const std::vector<int>& lineageOf(LinkEntry& entry) override {
    entry.lineage_known = true;
    return entry.lineage;
  }
  void named(LinkEntry& entry) override { entry.named = true; }
  void awaitFromNow() override {}
  void log(const LinkEntry& entry, const std::string& text) override {
    logged.push_back(std::to_string(entry.id) + ": " + text);
  }

  std::vector<std::string> logged;
};

// A desk with its fake outbox and host, and the connections by link.
struct Desk {
  Desk(int bots, int by_hand) : desk(bots, by_hand, 1000, &outbox, &registry, &host) {
    host.desk = &desk;
    desk.open(Clock::time_point{});
  }
  LinkEntry& link(int id) {
    LinkEntry& entry = links[id];
    entry.id = id;
    return entry;
  }
  void say(int id, const std::string& line) { desk.line(link(id), line); }

  FakeOutbox outbox;
  DeskLinks registry;
  DeskHost host;
  LobbyDesk desk;
  std::map<int, LinkEntry> links;
};

struct Line {
  int link;
  std::string text;
};

TEST(LobbyDeskTest, AnswersTheLinesBeforeTheStartByteForByte) {
  const std::string long_line = "X" + std::string(70, 'y');
  const struct {
    const char* name;
    int by_hand;
    std::vector<Line> lines;
    std::map<int, std::string> sent;
    std::vector<FakeOutbox::Close> closes;
    std::vector<std::string> starts;
  } cases[] = {
      {"a name is welcomed", 2, {{0, "NAME alice"}}, {{0, "WELCOME alice\n"}}, {}, {}},
      {"NAME is sent once",
       2,
       {{0, "NAME alice"}, {0, "NAME bob"}},
       {{0, "WELCOME alice\nERROR NAME is sent once\n"}},
       {},
       {}},
      {"no state before the start",
       1,
       {{0, "GET_STATE"}},
       {{0, "ERROR the game has not started\n"}},
       {},
       {}},
      {"no wind before the start",
       1,
       {{0, "WIND 1 0"}},
       {{0, "ERROR WIND needs a cloud in a running game\n"}},
       {},
       {}},
      {"an unknown command is quoted, what is not printable as ?",
       1,
       {{0, "HELLO\x01there"}},
       {{0, "ERROR unknown command: \"HELLO?there\"\n"}},
       {},
       {}},
      // The quote stops at 60 bytes.
      {"a long line is quoted in part",
       1,
       {{0, long_line}},
       {{0, "ERROR unknown command: \"" + long_line.substr(0, 60) + "\"\n"}},
       {},
       {}},
      {"the last place starts the game, and one more is refused",
       1,
       {{0, "NAME alice"}, {1, "NAME bob"}},
       {{0, "WELCOME alice\n"}, {1, "ERROR the game is full\n"}},
       {{1, "came after the game was full", true}},
       {"every player that could join has joined"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk(0, c.by_hand);
    for (const Line& line : c.lines) desk.say(line.link, line.text);
    EXPECT_EQ(desk.outbox.sent, c.sent);
    EXPECT_EQ(desk.outbox.closes, c.closes);
    EXPECT_EQ(desk.host.starts, c.starts);
  }
}

TEST(LobbyDeskTest, TheTenthBadCommandDropsTheConnection) {
  Desk desk(0, 1);
  std::string expected;
  for (int i = 0; i < 9; ++i) {
    desk.say(3, "GET_STATE");
    expected += "ERROR the game has not started\n";
  }
  EXPECT_TRUE(desk.outbox.closes.empty()) << "nine are let pass";
  desk.say(3, "WIND 1 1");
  expected += "ERROR WIND needs a cloud in a running game\n";
  EXPECT_EQ(desk.outbox.sent[3], expected);
  EXPECT_EQ(desk.outbox.closes,
            (std::vector<FakeOutbox::Close>{{3, "sent 10 bad commands", true}}));
  EXPECT_EQ(desk.links[3].commands, 10);
}

TEST(LobbyDeskTest, ABotTakesItsPlaceByItsProcess) {
  Desk desk(1, 1);
  EXPECT_EQ(desk.host.started, std::vector<int>{0});
  EXPECT_TRUE(desk.desk.awaitingBots());
  desk.link(4).lineage = {555, 555, 1};
  desk.say(4, "NAME by-hand");
  EXPECT_EQ(desk.desk.slowestBotJoinMs(), -1) << "a player by hand is no bot";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  desk.link(5).lineage = {777, 100, 1};  // in the group of bot 1's process
  desk.say(5, "NAME bot");
  EXPECT_EQ(desk.outbox.sent,
            (std::map<int, std::string>{{4, "WELCOME by-hand\n"}, {5, "WELCOME bot\n"}}));
  EXPECT_EQ(desk.registry.logged, (std::vector<std::string>{"4: joined", "5: joined as bot 1"}));
  EXPECT_EQ(desk.host.starts, std::vector<std::string>{"every player that could join has joined"});
  EXPECT_FALSE(desk.desk.awaitingBots()) << "a closed desk awaits no bot";
  EXPECT_GE(desk.desk.slowestBotJoinMs(), 20) << "from the bot's start to its NAME";
}

// The players are numbered in the order of the places held at the start.
std::vector<std::string> seated(const LobbyDesk& desk) {
  std::vector<std::string> entries;
  for (const Lobby::Entry& entry : desk.lobby().entries()) {
    entries.push_back(std::to_string(entry.link) + " " + entry.name + " bot " +
                      std::to_string(entry.bot));
  }
  return entries;
}

TEST(LobbyDeskTest, APlaceLeftBeforeTheStartIsFreeAgain) {
  Desk desk(0, 2);
  desk.say(0, "NAME alice");
  desk.desk.left(desk.link(0));
  desk.say(1, "NAME bob");
  EXPECT_TRUE(desk.host.starts.empty()) << "alice's place is open again";
  desk.say(2, "NAME carol");
  EXPECT_EQ(desk.outbox.sent[1], "WELCOME bob\n");
  EXPECT_EQ(desk.outbox.sent[2], "WELCOME carol\n");
  EXPECT_EQ(desk.host.starts, std::vector<std::string>{"every player that could join has joined"});
  EXPECT_EQ(seated(desk.desk), (std::vector<std::string>{"1 bob bot -1", "2 carol bot -1"}));
}

// However long the join time-out, a bot that ended before it joined lets
// the wait end as soon as it is told of: with no place left to take, and
// none taken, the desk gives up.
TEST(LobbyDeskTest, ABotThatEndsBeforeJoiningEndsTheWaitAtOnce) {
  Desk desk(1, 0);
  EXPECT_EQ(desk.host.started, std::vector<int>{0});
  EXPECT_TRUE(desk.host.starts.empty());
  desk.desk.botEnded(0);
  desk.desk.progress();
  EXPECT_EQ(desk.host.starts, std::vector<std::string>{"every player that could join has joined"});
  EXPECT_TRUE(seated(desk.desk).empty());
  EXPECT_TRUE(desk.outbox.sent.empty());
}

// Bots start one at a time; one that does not join is given up (by its own
// time-out, which the roster keeps), and the next one starts and plays.
TEST(LobbyDeskTest, ABotThatHangsGivesUpItsPlaceAndTheNextBotPlays) {
  Desk desk(2, 0);
  EXPECT_EQ(desk.host.started, std::vector<int>{0}) << "the second waits for the first";
  // While a bot is awaited, the join time-out of the players by hand does
  // not end the wait.
  desk.desk.checkDeadline(Clock::time_point{} + std::chrono::milliseconds(5000));
  EXPECT_TRUE(desk.host.starts.empty());
  desk.desk.botEnded(0);
  desk.desk.progress();
  EXPECT_EQ(desk.host.started, (std::vector<int>{0, 1}));
  EXPECT_TRUE(desk.desk.awaitingBots());
  desk.link(7).lineage = {901, 101, 1};  // in the group of bot 2's process
  desk.say(7, "NAME second");
  EXPECT_EQ(desk.outbox.sent, (std::map<int, std::string>{{7, "WELCOME second\n"}}));
  EXPECT_EQ(desk.registry.logged, std::vector<std::string>{"7: joined as bot 2"});
  EXPECT_EQ(desk.host.starts, std::vector<std::string>{"every player that could join has joined"});
  EXPECT_EQ(seated(desk.desk), std::vector<std::string>{"7 second bot 1"});
}

TEST(LobbyDeskTest, ThePlayersByHandWaitForTheJoinTimeOut) {
  Desk desk(0, 2);
  desk.say(0, "NAME alice");
  desk.desk.checkDeadline(Clock::time_point{} + std::chrono::milliseconds(999));
  EXPECT_TRUE(desk.host.starts.empty());
  desk.desk.checkDeadline(Clock::time_point{} + std::chrono::milliseconds(1000));
  EXPECT_EQ(desk.host.starts, std::vector<std::string>{"join time-out after 1000 ms"});
  desk.desk.checkDeadline(Clock::time_point{} + std::chrono::milliseconds(2000));
  EXPECT_EQ(desk.host.starts.size(), 1u) << "once closed, the desk starts nothing";
}

}  // namespace
}  // namespace arena
