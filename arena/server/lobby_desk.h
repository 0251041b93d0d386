// The arena's side of the lobby: what the connections that are not in the
// game say before and after its start (NAME, and the commands that need a
// game), the places they take, the bots to start, the join deadline, and
// the moment to start or give up. It answers through an Outbox and reads
// no clock: the time comes as an argument. It owns the Lobby.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_SERVER_LOBBY_DESK_H_
#define KELVANOR_ARENA_SERVER_LOBBY_DESK_H_

#include <chrono>
#include <string>
#include <vector>

#include "arena/game/lobby.h"
#include "arena/game/outbox.h"
#include "arena/server/connection_table.h"

namespace arena {

class LobbyDesk {
 public:
  // What the desk asks of the arena.
  class Host {
   public:
    virtual ~Host() = default;
    // Starts bot `bot`; returns its process id, or -1 when it did not start.
    virtual int startBot(int bot) = 0;
    // Every place that could be taken is, or the wait is over (`why`).
    virtual void startOrGiveUp(const std::string& why) = 0;
  };

  // `bots` places for the --bot flags, `by_hand` for players started by
  // hand, `join_timeout_ms` for each. It answers through `outbox`, knows
  // the links through `links` (both the connection table, in the arena)
  // and asks `host` for the rest; each must remain live while the desk is.
  LobbyDesk(int bots, int by_hand, int join_timeout_ms, Outbox* outbox, LinkRegistry* links,
            Host* host);

  LobbyDesk(const LobbyDesk&) = delete;
  LobbyDesk& operator=(const LobbyDesk&) = delete;

  // The wait begins at `now`: the bots start one after another, and the
  // players by hand have the join time-out from `now`.
  void open(std::chrono::steady_clock::time_point now);
  // The game has started, or will not: no place is taken any more.
  void close() { open_ = false; }
  bool isOpen() const { return open_; }
  // The longest that a bot took from its start to its joining, in ms; -1
  // before a bot has joined. Each bot has the join time-out for it.
  double slowestBotJoinMs() const { return slowest_bot_join_ms_; }

  // A line from a connection that is not in the game.
  void line(LinkEntry& entry, const std::string& line);
  // Counts a bad command of `entry` before the game: the tenth drops it.
  void badCommand(LinkEntry& entry, const std::string& why);
  // A named connection was dropped before the start: its place is free.
  void left(LinkEntry& entry);
  // Bot `bot`, awaited, has given up its place.
  void botEnded(int bot);
  // Starts the bots whose turn it is; starts or gives up once complete.
  void progress();
  // At `now`, once no bot is awaited, the wait of the players by hand may
  // be over.
  void checkDeadline(std::chrono::steady_clock::time_point now);

  const Lobby& lobby() const { return lobby_; }
  // While the desk is open, whether a bot that was started has yet to join.
  bool awaitingBots() const { return open_ && lobby_.awaitingBots(); }

 private:
  void join(LinkEntry& entry, const std::string& name);
  void startBot(int bot);

  Lobby lobby_;
  int join_timeout_ms_;
  Outbox* outbox_;
  LinkRegistry* links_;
  Host* host_;
  bool open_ = true;
  std::chrono::steady_clock::time_point bot_started_at_;  // of the bot last started
  double slowest_bot_join_ms_ = -1;
  std::chrono::steady_clock::time_point deadline_;  // for the places taken by hand
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_LOBBY_DESK_H_
