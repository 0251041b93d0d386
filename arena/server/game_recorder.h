// The records of one game: the replay (its header, a record a tick, the
// footer with the bots' member) and the same records for the live view's
// pages. The recorder owns the replay's writer and borrows the live view;
// what goes in the records is the replay format's.
//
// Single-threaded: it runs on the thread of the io_context, as the live
// view does.
#ifndef KELVANOR_ARENA_SERVER_GAME_RECORDER_H_
#define KELVANOR_ARENA_SERVER_GAME_RECORDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arena/common/printed_line.h"
#include "arena/game/game_session.h"
#include "arena/live/live_view.h"
#include "arena/replay/replay.h"
#include "arena/server/results.h"

namespace arena {

class GameRecorder {
 public:
  // `live`, null without --live, must remain live while the recorder is.
  GameRecorder(LiveView* live, int keyframe_every);

  GameRecorder(const GameRecorder&) = delete;
  GameRecorder& operator=(const GameRecorder&) = delete;

  // Opens the replay at `path`; false when it cannot be written.
  bool openReplay(const std::string& path);
  bool keepsReplay() const { return replay_ != nullptr; }

  // The header and the world as the game starts: its players by number
  // with the --bot command of each bot (`bots`), and `from`, when not null,
  // the replay and tick it started from.
  void start(std::uint64_t seed, const char* clock, const GameSession& session,
             const std::vector<std::string>& bots, const nlohmann::json& from);
  // The record of a tick played.
  void tick(const Simulation& world, const TickRecord& record);
  // Lines player `player`'s program printed, `lines` from index `from` on,
  // for the live view's pages as they arrive; nothing without a live view,
  // before start() or after finishLive().
  void liveOutput(int player, const std::vector<PrintedLine>& lines, std::size_t from);
  // Ends the replay with the footer of `results` and the bots' member,
  // closes it, and writes the viewer page of it at `viewer`, which goes
  // into `results`. False, with the error on `err` and no page in
  // `results`, when any of it could not be written.
  // REQUIRES: keepsReplay().
  bool finishReplay(Results* results, const std::string& bots_member, const std::string& viewer,
                    std::ostream& err);
  // Gives the live view's pages the footer; `done` runs once they have the
  // whole game. REQUIRES: there is a live view.
  void finishLive(const Results& results, std::function<void()> done);

 private:
  void publishTick(const Simulation& world, const std::vector<CommandRecord>& commands,
                   const std::vector<Event>& events);

  LiveView* live_;
  bool live_open_ = false;  // from start() to finishLive()
  int keyframe_every_;
  std::string replay_path_;
  std::unique_ptr<ReplayWriter> replay_;  // null when none is kept
  std::string live_record_;               // kept between ticks, so that its memory is too
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_GAME_RECORDER_H_
