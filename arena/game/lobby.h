// Who plays: the places of a game, for the bots that the arena starts and
// for the players started by hand, filled as connections name themselves.
// A bot is known by its process, not by when it joins: a connection whose
// program descends from a bot's process, or shares its process group, takes
// that bot's place; one that is not known as a bot's takes a place by hand
// while there is one, and the place of the bot started longest ago after. Knows connections by number only and touches no socket.
// Single-threaded.
#ifndef KELVANOR_ARENA_GAME_LOBBY_H_
#define KELVANOR_ARENA_GAME_LOBBY_H_

#include <string>
#include <vector>

namespace arena {

class Lobby {
 public:
  // A connection that has joined, in the order of joining.
  struct Entry {
    int link = -1;
    std::string name;
    int bot = -1;  // the bot's place among the --bot flags, or -1 for a player started by hand
  };

  // `bots` places for programs started by the arena, `by_hand` for others.
  Lobby(int bots, int by_hand);

  // The next bot to start, or -1. Bots start one at a time, each once the
  // one before has joined or ended, so that when only bots play the order
  // of joining follows the command line.
  int botToStart() const;
  // Bot `bot` was started as process `pid` (which leads its process group),
  // or could not be started (pid -1).
  void started(int bot, int pid);
  // Bot `bot` ended before it joined: its place is gone.
  void ended(int bot);
  // Bots started that have neither joined nor ended.
  std::vector<int> botsAwaited() const;
  // Whether a joining connection's process is worth looking up.
  bool awaitingBots() const { return !botsAwaited().empty(); }

  // `link` sent "NAME name". `lineage` lists the process at the other end,
  // its process group and its ancestors (empty when they cannot be told).
  // False when no place is left for it.
  bool join(int link, const std::string& name, const std::vector<int>& lineage);
  // A joined connection left before the start: its place is free again.
  void leave(int link);

  // Every place is taken, or can no longer be.
  bool complete() const;
  int placesOpen() const;
  const std::vector<Entry>& entries() const { return entries_; }
  // The entry of `link`, or null.
  const Entry* entryOf(int link) const;

 private:
  enum class BotState { WAITING, STARTED, JOINED, GONE };
  struct Bot {
    BotState state = BotState::WAITING;
    int pid = -1;
  };

  int matchBot(const std::vector<int>& lineage) const;

  std::vector<Bot> bots_;
  int by_hand_;
  int by_hand_joined_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_LOBBY_H_
