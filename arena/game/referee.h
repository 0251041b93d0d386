// The game under the rules: the world, every player's part in it (commands,
// winds, time-outs, why and when it left), the budget of commands a player
// has in one tick, when the game ends and the ranks. It knows players by
// number only and touches no socket. Single-threaded.
#ifndef KELVANOR_ARENA_GAME_REFEREE_H_
#define KELVANOR_ARENA_GAME_REFEREE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arena/game/simulation.h"

namespace arena {

// One player's part in the game.
struct Standing {
  int number = 0;  // order of joining, from 0
  std::string name;
  int cloud_id = -1;
  bool in = true;  // still in the game
  int commands = 0;
  int winds = 0;
  int refused = 0;
  int bad_commands = 0;
  int excess = 0;  // commands beyond the budget of a tick
  int timeouts = 0;
  int timeouts_in_a_row = 0;
  int commands_this_tick = 0;
  // Set when the player leaves or the game ends.
  int rank = 0;
  int left_tick = -1;
  double vapour = 0;
  std::string left;
};

// A command as the replay records it: who sent it and the reply.
struct CommandRecord {
  int player;
  std::string command;
  std::string result;
};

// What a tick did, for its replay record.
struct TickRecord {
  std::vector<CommandRecord> commands;  // by player, then in the order received
  std::vector<Event> events;
};

class Referee {
 public:
  static constexpr int kMaxBadCommands = 10;
  static constexpr int kMaxTimeoutsInARow = 3;

  // `max_commands` is the budget of commands of one player in one tick.
  Referee(const Rules& rules, std::uint64_t seed, int max_commands);

  // A player as it joined: its name, and what it sent before the start.
  struct Entrant {
    std::string name;
    int commands = 0;
    int bad_commands = 0;
  };
  // Seats the players, numbered in the order given, places their clouds and
  // seeds the rainclouds.
  void start(const std::vector<Entrant>& players);
  // Seats the players, numbered in the order given, in `world`, a game
  // restored at a tick: player i takes the cloud `cloud_ids[i]`. A player
  // whose cloud is gone there or no longer its own is out from the start,
  // having left `why`. REQUIRES: as many cloud ids as players.
  void resume(const std::vector<Entrant>& players, const Simulation& world,
              const std::vector<int>& cloud_ids, const std::string& why);

  const Simulation& world() const { return world_; }
  const std::vector<Standing>& standings() const { return standings_; }
  const Standing& standing(int player) const { return standings_[player]; }
  int playersIn() const;
  int absorptions() const { return absorptions_; }

  // Counts a command of `player` under the budget of a tick; false when it
  // is beyond it (counted as excess).
  bool admit(int player);
  // Counts a command that the budget leaves out (a request for a state).
  void countCommand(int player) { ++standings_[player].commands; }
  // A bad command; true when it is the one that drops the player.
  bool badCommand(int player);
  // Applies "WIND dx dy" as received in `line`; returns the reply's text
  // without its line feed.
  std::string wind(int player, std::int32_t dx, std::int32_t dy, const std::string& line);
  // `player` asked for a state: it is no longer silent.
  void asked(int player);
  // `player` let a turn pass; true when that was one too many in a row.
  bool timedOut(int player);

  // One tick of the world; the players whose clouds vanished are out.
  // Returns the players that went out in this tick.
  std::vector<int> tick();
  // The commands and events since the record taken before.
  TickRecord takeRecord();

  // `player` left the game (`why`); its cloud drifts on without an owner.
  void leave(int player, const std::string& why);

  // The reason the game is over, or empty while it goes on.
  std::string endReason() const;
  // Ends the game: the players still in are ranked by vapour, ahead of the
  // ones that left, and leave with `why`.
  void end(const std::string& why = "game over");

 private:
  void goOut(Standing& player, const std::string& why);

  Simulation world_;
  int max_commands_;
  std::vector<Standing> standings_;
  int initial_players_ = 0;
  int absorptions_ = 0;
  std::vector<CommandRecord> commands_;  // since the latest record
  std::vector<Event> events_;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_REFEREE_H_
