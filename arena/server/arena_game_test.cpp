// Whole games between real kelvanor players on port 1986.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena/replay/gzip_member.h"
#include "arena/replay/replay_reader.h"
#include "arena/server/arena_server.h"

namespace arena {
namespace {

// Gives an empty string for a file that is not there, so callers that need the file must check for
// that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Game {
  // Stays -1 when the server could not listen, so a test that asks for status 0 fails instead of
  // looking at a game that was never played.
  int status = -1;
  std::string output;
  std::string replay_path;
  std::string replay;
};

// Plays one whole game in this process, with the bots as processes of their own, and returns once
// the arena has finished. Errors of the arena go to std::cerr, because the server is given only
// the output stream. The games share one port, so tests that play at the same time on one machine
// get in each other's way.
Game playLockstep(const std::string& name, std::uint64_t seed, int ticks) {
  Options options;
  options.has_seed = true;
  options.seed = seed;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = ticks;
  options.bots = {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH};
  options.out = ::testing::TempDir() + "arena-game-" + name;
  // Clears what an earlier run left under the same name, so that the files read afterwards are
  // this game's.
  std::filesystem::remove_all(options.out);
  std::ostringstream out;
  ArenaServer server(options, out);
  std::string error;
  Game game;
  if (!server.listen(&error)) {
    ADD_FAILURE() << error << " (is something else listening on port 1986?)";
    return game;
  }
  game.status = server.run();
  game.output = out.str();
  // Asked for only after run(), which sets the path once it knows the game's folder.
  game.replay_path = server.replayPath();
  game.replay = readFile(game.replay_path);
  return game;
}

TEST(ArenaGameTest, SameSeedSamePlayersSameReplay) {
  const Game first = playLockstep("first", 11, 120);
  const Game second = playLockstep("second", 11, 120);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  // Two replays that could not be read would both be empty and compare equal.
  ASSERT_FALSE(first.replay.empty());
  // Byte for byte but for the bots' member, which holds their reply times.
  EXPECT_TRUE(replayWithoutBots(first.replay) == replayWithoutBots(second.replay))
      << "the replays of two runs differ";
  for (const Game* game : {&first, &second}) {
    // Shows that there was a bots' member to take out, so the comparison above did not pass for
    // want of one.
    EXPECT_LT(replayWithoutBots(game->replay).size(), game->replay.size());
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.openBytes(replayWithoutBots(game->replay), &error)) << error;
    EXPECT_TRUE(reader.bots().empty());
  }
}

TEST(ArenaGameTest, KelvanorPlayersMakeAGameWorthWatching) {
  const Game game = playLockstep("watch", 3, 300);
  ASSERT_EQ(game.status, 0) << game.output;
  std::vector<nlohmann::json> records;
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.openBytes(game.replay, &error) && reader.readAll(&records, &error)) << error;
  // At least the header, one tick and the footer, so that front() and back() are the records they
  // are taken for below.
  ASSERT_GE(records.size(), 3u);
  const nlohmann::json& header = records.front();
  const nlohmann::json& footer = records.back();
  ASSERT_EQ(header["players"].size(), 2u);
  std::set<int> player_clouds;
  // Events name clouds, not players, so the header's cloud ids are what ties an event to a player.
  for (const auto& player : header["players"]) player_clouds.insert(player["cloud"].get<int>());

  int winds = 0;
  int eaten_by_players = 0;
  for (const auto& record : records) {
    if (record["type"] != "tick") continue;
    // Counts every command recorded, whatever its text or result.
    winds += static_cast<int>(record["commands"].size());
    for (const auto& event : record["events"]) {
      // The type is tested first because "by" is looked up in a const record, where operator[]
      // needs the key to be there.
      if (event["type"] == "vanish" && player_clouds.count(event["by"].get<int>())) {
        ++eaten_by_players;
      }
    }
  }
  EXPECT_GT(winds, 10);
  EXPECT_GE(eaten_by_players, 2);
  // The limit is 300 ticks, but a game may end sooner; fewer than 30 would be too little to watch.
  EXPECT_GE(footer["ticks"].get<int>(), 30) << "over too soon";
  EXPECT_NE(game.output.find("replay: " + game.replay_path), std::string::npos) << game.output;

  const std::string folder = std::filesystem::path(game.replay_path).parent_path().string();
  for (const char* log : {"/player-1.log", "/player-2.log"}) {
    SCOPED_TRACE(log);
    // rfind with position 0 matches only at the start of the text, so the log must begin with
    // these two lines.
    EXPECT_EQ(readFile(folder + log).rfind("Socket connected\nWELCOME kelvanor\n", 0), 0u);
  }
  const nlohmann::json summary = nlohmann::json::parse(readFile(folder + "/summary.json"));
  for (const auto& player : summary["players"]) {
    // After the game the arena waits up to five seconds for the players to leave and their
    // programs to end; each must have ended with status 0.
    EXPECT_EQ(player["process"], "exit 0");
    EXPECT_GT(player["latency_ms"]["samples"].get<int>(), 0);
  }
}

// `text` as one word of /bin/sh.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(ArenaGameTest, TheArenaRefusesAReplayToStartFromWithStatus2AndWhy) {
  const std::filesystem::path folder = ::testing::TempDir() + "arena-game-refused";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "a-directory");
  // A header member of 40 MiB of zeros, in about 40 KB.
  const std::string bomb = (folder / "bomb.jsonl.gz").string();
  {
    // One block of 1 MiB is added 40 times, so the test never holds the 40 MiB itself.
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string member;
    GzipWriter writer;
    writer.begin(&member);
    for (int i = 0; i < 40; ++i) writer.add(zeros);
    ASSERT_TRUE(writer.finish());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the arena opens it.
    std::ofstream(bomb, std::ios::binary) << member;
  }
  const std::string directory = (folder / "a-directory").string();
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {bomb, "the replay's header inflates past 1 MiB"},
      {directory, directory + " is a directory, not a regular file: it is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string output = (folder / "arena-output.txt").string();
    const std::string command =
        "timeout -k 5 60 " + shellQuote(KELVANOR_ARENA_PATH) + " --clock lockstep --from " +
        shellQuote(c.path) + " --tick 5 --bot " + shellQuote(KELVANOR_PLAYER_PATH) + " --bot " +
        shellQuote(KELVANOR_PLAYER_PATH) + " --out " + shellQuote((folder / "out").string()) +
        " >" + shellQuote(output) + " 2>&1";
    // The arena runs as a program of its own, since the exit status and the message come from
    // main. If it hangs, timeout ends it after 60 seconds and exits with another status than 2,
    // which fails the test.
    const int raw = std::system(command.c_str());
    // WEXITSTATUS has a meaning only for a process that exited, and -1 means that the shell was
    // not started at all.
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 2) << readFile(output);
    // The text looked for ends in a newline, so nothing may follow the reason on its line.
    EXPECT_NE(
        readFile(output).find("arena: cannot start from tick 5 of " + c.path + ": " + c.why + "\n"),
        std::string::npos)
        << readFile(output);
  }
  std::filesystem::remove_all(folder);
}

// A game whose replay cannot be written is not played: the arena says which
// file it could not write and exits with status 1, its bots are ended, and
// the folder keeps arena.log and every bot's log.
TEST(ArenaGameTest, AReplayThatCannotBeWrittenEndsTheRunWithStatus1AndWhy) {
  Options options;
  options.has_seed = true;
  options.seed = 4;
  options.clock = ClockMode::LOCKSTEP;
  options.ticks = 50;
  options.bots = {KELVANOR_PLAYER_PATH, KELVANOR_PLAYER_PATH};
  options.out = ::testing::TempDir() + "arena-game-unwritable";
  std::filesystem::remove_all(options.out);
  // A folder where the replay would go.
  const std::string replay = options.out + "/seed-4/replay-4.jsonl.gz";
  // A directory cannot be opened as a file to write, even by a user whom file permissions do not
  // stop. The path must be the one the arena makes from the seed, or the game would simply be
  // played.
  std::filesystem::create_directories(replay);
  std::ostringstream out;
  std::ostringstream err;
  ArenaServer server(options, out, err);
  std::string error;
  ASSERT_TRUE(server.listen(&error)) << error << " (is something else listening on port 1986?)";
  // The replay is opened after the players are seated but before the game's clock starts. Without
  // a recorder the arena finishes at once and skips the results, hence no summary.json below.
  EXPECT_EQ(server.run(), 1) << out.str() << err.str();
  // Compared whole, so no second error may come after the first.
  EXPECT_EQ(err.str(), "arena: cannot write " + replay + "\n") << out.str();
  EXPECT_EQ(out.str().find("game over"), std::string::npos) << out.str();
  EXPECT_FALSE(std::filesystem::exists(options.out + "/seed-4/summary.json"));
  const std::string log = readFile(options.out + "/seed-4/arena.log");
  EXPECT_NE(log.find("started bot 2"), std::string::npos) << log;
  // This line is logged only once the replay is open, while the bots' starts are logged before
  // that.
  EXPECT_EQ(log.find("game starts"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(options.out + "/seed-4/player-1.log"));
  // The folder in the way must still be there, neither removed nor replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(replay));
}

// A second run into the folder of a first finds no file of it: a bot's log
// went on from the earlier game's, for a new game and for one from a tick.
TEST(ArenaGameTest, EachRunWritesItsFolderAfresh) {
  const std::string root = ::testing::TempDir() + "arena-game-afresh";
  std::filesystem::remove_all(root);
  struct Run {
    std::vector<std::string> bots;
    std::string from;  // a replay to start from at tick 5, or none
    bool keep_replay;
    std::string out;
  };
  const auto play = [](const Run& run, std::string* replay) {
    Options options;
    options.has_seed = true;
    options.seed = 5;  // with `from`, the replay's
    options.clock = ClockMode::LOCKSTEP;
    options.ticks = 20;
    options.from = run.from;
    options.from_tick = run.from.empty() ? 0 : 5;
    options.bots = run.bots;
    options.keep_replay = run.keep_replay;
    options.out = run.out;
    std::ostringstream out;
    std::ostringstream err;
    ArenaServer server(options, out, err);
    std::string error;
    EXPECT_TRUE(server.listen(&error)) << error;
    EXPECT_EQ(server.run(), 0) << out.str() << err.str();
    if (replay != nullptr) *replay = server.replayPath();
    return out.str();
  };
  // The first bot of each game ends before it joins: its log is what it
  // printed, and the game goes on without it.
  const std::string out = root + "/runs";
  std::string replay;
  EXPECT_NE(play({{"/bin/echo first", KELVANOR_PLAYER_PATH}, "", true, out}, &replay)
                .find("folder: " + out + "/seed-5\n"),
            std::string::npos);
  const std::string from_out = root + "/from";
  for (int run = 0; run < 2; ++run) {
    play({{KELVANOR_PLAYER_PATH}, replay, true, from_out}, nullptr);
  }
  const std::string second =
      play({{"/bin/echo second", KELVANOR_PLAYER_PATH}, "", false, out}, nullptr);
  EXPECT_NE(second.find("folder: " + out + "/seed-5 (what an earlier run wrote there removed)\n"),
            std::string::npos)
      << second;
  const auto count = [](const std::string& text, const std::string& part) {
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(readFile(out + "/seed-5/player-1.log"), "second\n");
  const std::string logs[] = {out + "/seed-5/player-2.log", from_out + "/seed-5-from-5/player-1.log"};
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    EXPECT_EQ(count(readFile(log), "WELCOME kelvanor\n"), 1) << readFile(log);
  }
  // The second game kept no replay: the first one's is gone, not shown as its.
  EXPECT_FALSE(std::filesystem::exists(replay));
  EXPECT_TRUE(std::filesystem::exists(out + "/seed-5/summary.json"));
  std::filesystem::remove_all(root);
}

struct ArenaRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the arena program with `flags`, one word of /bin/sh each, in `folder`.
ArenaRun runArena(const std::vector<std::string>& flags, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::string command = "timeout -k 5 60 " + shellQuote(KELVANOR_ARENA_PATH);
  for (const std::string& flag : flags) command += " " + shellQuote(flag);
  command += " >" + shellQuote(folder + "/out.txt") + " 2>" + shellQuote(folder + "/err.txt");
  const int raw = std::system(command.c_str());
  ArenaRun run;
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(folder + "/out.txt");
  run.err = readFile(folder + "/err.txt");
  return run;
}

// A flag the arena does not take is one line, not the whole of --help.
TEST(ArenaGameTest, AWrongFlagIsOneLineThatPointsToHelp) {
  const std::string folder = ::testing::TempDir() + "arena-game-flags";
  const struct {
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {{"--foo"}, "arena: missing value for --foo; see arena --help\n"},
      {{"--foo", "1"}, "arena: unknown flag --foo; see arena --help\n"},
      {{"--seed", "x"}, "arena: bad value for --seed: x; see arena --help\n"},
      {{"stray"}, "arena: unknown argument stray; see arena --help\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const ArenaRun run = runArena(c.flags, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
  std::filesystem::remove_all(folder);
}

// A bot of --bot that ends, or is ended, before it joins makes no game of
// those left: the run ends with status 1 and what the bot left in its log.
// A place by hand that is not taken is as before: the game goes on.
TEST(ArenaGameTest, ABotThatDoesNotJoinEndsTheRunWithStatus1AndWhy) {
  const std::string folder = ::testing::TempDir() + "arena-game-not-joined";
  std::filesystem::remove_all(folder);
  const std::string log = folder + "/out/seed-6/player-1.log";
  const struct {
    std::vector<std::string> bots;  // the flags of the players
    int status;
    std::string told;   // on standard output
    std::string error;  // the start of standard error
    std::string why;    // in standard error
  } cases[] = {
      {{"--bot", "/no/such/bot", "--bot", KELVANOR_PLAYER_PATH}, 1,
       "bot 1 (/no/such/bot) ended before it joined: exit 127; its output is in " + log + "\n",
       "arena: no game: every --bot must join; the last lines of " + log + ":\n  sh: ",
       "/no/such/bot: not found\n"},
      {{"--bot", "sleep 60", "--bot", KELVANOR_PLAYER_PATH, "--join-timeout", "300"}, 1,
       "bot 1 (sleep 60) did not join within 300 ms and was ended; its output is in " + log + "\n",
       "arena: no game: every --bot must join; " + log + " is empty\n", ""},
      {{"--bot", KELVANOR_PLAYER_PATH, "--wait", "1", "--join-timeout", "300"}, 0,
       "game over after 20 ticks", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    std::vector<std::string> flags = {"--seed", "6", "--clock", "lockstep", "--ticks", "20",
                                      "--out", folder + "/out"};
    flags.insert(flags.end(), c.bots.begin(), c.bots.end());
    const ArenaRun run = runArena(flags, folder);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    if (c.status == 0) continue;
    EXPECT_EQ(run.out.find("game over"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/out/seed-6/summary.json"));
  }
  std::filesystem::remove_all(folder);
}

// Whether something listens on 127.0.0.1:`port` of the test's network.
bool listened(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// An arena of bots alone serves no port of the machine's network: nothing
// but its bots can join. Asked for the machine's, it serves it there.
TEST(ArenaGameTest, AnArenaOfBotsAloneListensInANetworkOfItsOwn) {
  const std::string folder = ::testing::TempDir() + "arena-game-network";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const struct {
    std::string network;
    std::string told;  // the first line of standard output
    bool reachable;
  } cases[] = {
      {"auto",
       "network: the arena's own, which only its bots can join (--network machine for the "
       "machine's)\n",
       false},
      {"machine",
       "network: the machine's, for --network machine: anything on the machine can join it\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.network);
    const std::string out = folder + "/out-" + c.network + ".txt";
    // A bot that never joins holds the arena in its wait for the players.
    const std::string command = "exec " + shellQuote(KELVANOR_ARENA_PATH) + " --network " +
                                c.network + " --port 1986 --bot 'sleep 60' --join-timeout 60000" +
                                " --out " + shellQuote(folder + "/runs") + " >" + shellQuote(out) +
                                " 2>&1";
    const pid_t arena = ::fork();
    ASSERT_GE(arena, 0);
    if (arena == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Bounded by count: the arena says it listens once it does.
    for (int look = 0; look < 600 && readFile(out).find("listening on") == std::string::npos;
         ++look) {
      ::usleep(50000);
    }
    const std::string told = readFile(out);
    const bool reachable = listened(1986);
    ::kill(arena, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(arena, &status, 0), arena);
    // A system that allows no network namespace to the test's user.
    if (told.rfind("network: the machine's, as ", 0) == 0) GTEST_SKIP() << told;
    EXPECT_NE(told.find("listening on 127.0.0.1:1986"), std::string::npos) << told;
    EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
    EXPECT_EQ(reachable, c.reachable);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace arena
