#include "league/league_runner.h"

#include <algorithm>
#include <cmath>

#include "arena/common/terminal_text.h"

namespace league {

LeagueRunner::LeagueRunner(const LeagueSettings& league, const RunnerOptions& options,
                           const RunnerParts& parts, const std::vector<Fixture>& games)
    : league_(league), options_(options), parts_(parts) {
  for (const Fixture& game : games) {
    if (!parts_.store->has(game.index)) todo_.push_back(game);
  }
  if (parts_.gauge != nullptr) {
    control_ = std::make_unique<JobsControl>(options_.cores, league_.players_per_game,
                                             options_.turn_timeout_ms, options_.join_timeout_ms);
  }
  if (league_.ab) {
    // A test resumed goes on from its pairs, and one decided plays no more.
    sprt_ = std::make_unique<SprtPairs>(league_);
    sprt_->rebuild(parts_.store->games());
    stopped_ = sprt_->decision() != Decision::CONTINUE;
  }
}

RunOutcome LeagueRunner::run() {
  while (next_ < todo_.size() || !running_.empty()) {
    startGames();
    if (running_.empty()) break;
    GameEnd end;
    const WaitOutcome waited = parts_.launcher->wait(&end, control_ ? parts_.gauge->periodMs() : -1);
    if (control_) sampleLoad();
    if (waited == WaitOutcome::FAILED) break;
    if (waited == WaitOutcome::TIMED_OUT) continue;
    if (waited == WaitOutcome::CUT_SHORT) {
      // Each game's arena ends its game and its bots when asked.
      if (interrupted()) parts_.launcher->stopAll();
      continue;
    }
    gameEnded(end);
  }
  parts_.progress->end();
  RunOutcome outcome;
  outcome.failed = failed_;
  if (write_failed_) {
    outcome.end = RunOutcome::End::WRITE_FAILED;
  } else if (interrupted()) {
    outcome.end = RunOutcome::End::INTERRUPTED;
    outcome.signal = *parts_.interrupted;
  }
  return outcome;
}

GameSetup LeagueRunner::setupOf(const Fixture& fixture, int slot) const {
  GameSetup setup;
  setup.fixture = fixture;
  setup.dir = options_.out + "/games/game-" + std::to_string(fixture.index);
  setup.folder = options_.folder;
  setup.isolate = options_.isolate;
  setup.clock =
      league_.clock == "realtime" ? arena::ClockMode::REALTIME : arena::ClockMode::LOCKSTEP;
  setup.ticks = league_.ticks;
  setup.keep_replay = options_.keep_replays;
  setup.bots = options_.bots;
  setup.bots.hidden.push_back(options_.out);
  if (options_.pin) setup.cpus = {slot % options_.cores};
  return setup;
}

nlohmann::json LeagueRunner::gamesAtOnce() const {
  nlohmann::json chosen = control_ ? control_->toJson() : nlohmann::json{{"mode", "fixed"},
                                                                         {"jobs", options_.jobs}};
  chosen["most_under_way"] = most_at_once_;
  chosen["cores"] = options_.cores;
  return chosen;
}

GamesAtOnce LeagueRunner::atOnce(int under_way) const {
  GamesAtOnce at_once;
  at_once.running = under_way;
  at_once.jobs = jobs();
  at_once.automatic = control_ != nullptr;
  if (control_) at_once.why = control_->why();
  return at_once;
}

void LeagueRunner::startGames() {
  while (!interrupted() && !stopped_ && next_ < todo_.size() &&
         static_cast<int>(running_.size()) < jobs()) {
    // The lowest slot free, so that pinned games spread over the cores.
    int slot = next_slot_;
    if (!free_slots_.empty()) {
      slot = *free_slots_.begin();
      free_slots_.erase(free_slots_.begin());
    } else {
      ++next_slot_;
    }
    const GameSetup setup = setupOf(todo_[next_++], slot);
    std::string error;
    const int game = parts_.launcher->start(setup, &error);
    if (game < 0) {
      *parts_.err << "league: " << arena::printable(error) << std::endl;
      free_slots_.insert(slot);
      ++failed_;
      if (control_) control_->gameFailed();
      continue;
    }
    running_[game] = Running{setup, slot, static_cast<int>(running_.size()) + 1, 0};
    most_at_once_ = std::max(most_at_once_, static_cast<int>(running_.size()));
  }
}

void LeagueRunner::sampleLoad() {
  MachineLoad load;
  if (!parts_.gauge->sample(&load)) return;
  const int joined = options_.joined_after_ms / std::max(1, parts_.gauge->periodMs());
  // A game proves that as many at once start well once it is seen to play,
  // or once its players would have had to join.
  for (auto& game : running_) {
    Running& running = game.second;
    ++running.samples;
    if (running.proven) continue;
    running.proven = running.samples >= joined || parts_.launcher->playing(running.setup);
    if (running.proven) proven_ = std::max(proven_, running.at_start);
  }
  control_->update(load, static_cast<int>(running_.size()),
                   stopped_ || interrupted() ? 0 : todo_.size() - next_, proven_);
}

void LeagueRunner::noticeReplies(const GameRecord& record, int samples, int at_start) {
  double slowest = 0;
  for (const PlayerOutcome& player : record.players) {
    slowest = std::max(slowest, player.reply_max_ms);
    // Told once a bot, and again when it is slower by half.
    const double told = noticed_reply_ms_.count(player.bot) ? noticed_reply_ms_[player.bot]
                                                            : kReplyRaise * options_.turn_timeout_ms;
    if (player.reply_max_ms <= told) continue;
    noticed_reply_ms_[player.bot] = 1.5 * player.reply_max_ms;
    *parts_.err << "league: " << arena::printable(player.bot) << " took "
                << std::lround(player.reply_max_ms) << " ms to reply in game " << record.index
                << " (turn time-out " << options_.turn_timeout_ms << " ms) with "
                << running_.size() + 1 << " games under way" << std::endl;
  }
  if (!control_) return;
  // Its pace: the arena's time of play a tick, or else the samples it lived
  // through a tick; games too short to tell are left out. Its start: the
  // longest a bot took to join from its own start, which the join time-out
  // bounds, as the arena timed it; or else what of the samples it lived
  // through the play does not account for (its bots' start and joining,
  // and its end), to within a sample.
  const int period = parts_.gauge->periodMs();
  const double lived_ms = static_cast<double>(samples) * period;
  double pace = -1;
  if (record.ticks >= kLeastTicksForPace && record.play_ms > 0) {
    pace = record.play_ms / record.ticks;
  } else if (record.ticks > 0 && samples >= 10) {
    pace = lived_ms / record.ticks;
  }
  const double start = record.join_ms >= 0 ? record.join_ms
                       : record.play_ms > 0 ? std::max(0.0, lived_ms - record.play_ms)
                                            : -1;
  // Its bots, whose own games its pace is judged against.
  std::vector<std::string> bots;
  for (const PlayerOutcome& player : record.players) bots.push_back(player.bot);
  std::sort(bots.begin(), bots.end());
  std::string named;
  for (const std::string& bot : bots) named += bot + '\n';
  control_->gameEnded(slowest, pace, at_start, start, named);
}

void LeagueRunner::gameEnded(const GameEnd& end) {
  const auto it = running_.find(end.game);
  if (it == running_.end()) return;
  const GameSetup setup = it->second.setup;
  const int it_samples = it->second.samples;
  const int it_at_start = it->second.at_start;
  // The games under way as it ended, itself among them: with the league
  // full, as many as it plays at once.
  const int under_way = static_cast<int>(running_.size());
  free_slots_.insert(it->second.slot);
  running_.erase(it);
  if (interrupted() || stopped_) return;  // a game cut short is played again on resume
  GameRecord record;
  std::string error;
  if (!parts_.launcher->results(setup, end, &record, &error)) {
    leftNoResults(error, record.notes);
    return;
  }
  tell(record.notes);
  failed_in_a_row_ = 0;
  noticeReplies(record, it_samples, it_at_start);
  keep(record, under_way);
}

void LeagueRunner::tell(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    *parts_.err << "league: " << arena::printable(note) << std::endl;
  }
}

void LeagueRunner::leftNoResults(const std::string& error, const std::vector<std::string>& notes) {
  *parts_.err << "league: " << arena::printable(error) << std::endl;
  tell(notes);
  ++failed_;
  if (control_) control_->gameFailed();
  // The league stops and can be resumed.
  if (++failed_in_a_row_ == kFailuresToStop) {
    *parts_.err << "league: " << kFailuresToStop << " games in a row left no results; stopping"
                << std::endl;
    stop();
  }
}

void LeagueRunner::keep(const GameRecord& record, int under_way) {
  if (!parts_.store->append(record)) {
    // Nothing more can be kept: the games under way are ended, and the
    // league stops once they have.
    *parts_.err << "league: cannot write " << options_.out << "/games.jsonl; stopping, "
                << parts_.store->games().size() << " finished games kept" << std::endl;
    write_failed_ = true;
    stop();
    return;
  }
  ++done_;
  parts_.progress->gameKept(record, parts_.store->games(), done_, todo_.size(), atOnce(under_way));
  if (sprt_) countForSprt(record);
}

void LeagueRunner::countForSprt(const GameRecord& record) {
  if (!sprt_->add(record)) return;
  const SprtBounds& bounds = sprt_->bounds();
  *parts_.out << "pairs " << sprt_->pairs().pairs() << ": LLR " << sprt_->llr() << " (bounds "
              << bounds.lower << ", " << bounds.upper << ")" << std::endl;
  // The answer is in: the games still running are not needed.
  if (sprt_->decision() != Decision::CONTINUE) stop();
}

void LeagueRunner::stop() {
  stopped_ = true;
  parts_.launcher->stopAll();
}

}  // namespace league
