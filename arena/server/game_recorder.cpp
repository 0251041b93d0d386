/*
 * Sends one game's records to two sinks that do not depend on each other, the replay file and the
 * live view, either of which may be missing. openReplay() has to come before start(), which writes
 * the header and the opening world to both; tick() then adds a record for each tick played.
 * finishReplay() and finishLive() each end one sink and leave the other alone.
 */
#include "arena/server/game_recorder.h"

#include <ostream>
#include <utility>

#include "arena/replay/viewer_page.h"

namespace arena {

GameRecorder::GameRecorder(LiveView* live, int keyframe_every)
    : live_(live), keyframe_every_(keyframe_every) {}

bool GameRecorder::openReplay(const std::string& path) {
  replay_path_ = path;
  replay_ = std::make_unique<ReplayWriter>(path, keyframe_every_);
  return replay_->ok();
}

void GameRecorder::start(std::uint64_t seed, const char* clock, const GameSession& session,
                         const std::vector<std::string>& bots, const nlohmann::json& from) {
  const Referee& referee = session.referee();
  nlohmann::json roster = nlohmann::json::array();
  for (const Standing& player : referee.standings()) {
    // The player's number is the index of its seat. A seat with bot 0 gets bots[0] as its command;
    // a negative one gets an empty string.
    const int bot = session.seats()[player.number].bot;
    roster.push_back({{"number", player.number},
                      {"name", player.name},
                      {"cloud", player.cloud_id},
                      {"bot", bot >= 0 ? bots[bot] : ""}});
  }
  if (replay_) {
    replay_->header(seed, clock, referee.world().rules(), roster, from);
    replay_->tick(referee.world(), {}, {});
  }
  if (live_) {
    live_open_ = true;
    live_->publish(
        headerRecord(seed, clock, referee.world().rules(), roster, keyframe_every_, from).dump());
    publishTick(referee.world(), {}, {});
  }
}

void GameRecorder::tick(const Simulation& world, const TickRecord& record) {
  if (replay_) replay_->tick(world, record.commands, record.events);
  publishTick(world, record.commands, record.events);
}

void GameRecorder::liveOutput(int player, const std::vector<PrintedLine>& lines, std::size_t from) {
  // The flag is set only in start(), and only with a live view, so this test covers a null live_
  // too.
  if (!live_open_) return;
  for (std::string& record : liveOutputRecords(player, lines, from)) live_->publish(record);
}

void GameRecorder::publishTick(const Simulation& world, const std::vector<CommandRecord>& commands,
                               const std::vector<Event>& events) {
  if (!live_) return;
  // appendTickRecord() adds to the string: without the clear, a record would carry the ticks
  // before it.
  live_record_.clear();
  appendTickRecord(&live_record_, world, commands, events);
  live_->publish(live_record_);
}

bool GameRecorder::finishReplay(Results* results, const std::string& bots_member,
                                const std::string& viewer, std::ostream& err) {
  const bool written = replay_->footer(footerJson(*results), bots_member);
  replay_.reset();  // closed, so that the page reads all of it
  if (!written) {
    err << "arena: cannot write " << replay_path_ << std::endl;
    return false;
  }
  // Set before the page is written, as the error below names it, and cleared if the writing fails.
  results->viewer = viewer;
  if (!writeViewerPageFile(replay_path_, results->viewer)) {
    err << "arena: cannot write " << results->viewer << std::endl;
    results->viewer.clear();
    return false;
  }
  return true;
}

void GameRecorder::finishLive(const Results& results, std::function<void()> done) {
  // Cleared before the footer goes out, so that no printed line is published after it.
  live_open_ = false;
  live_->finish(footerRecord(footerJson(results)).dump(), std::move(done));
}

}  // namespace arena
