#include "league/jobs_control.h"

#include <algorithm>
#include <cmath>

namespace league {

namespace {

// What is left to the rest of the machine: memory, processes, files.
constexpr double kMemoryReserveShare = 0.10;
constexpr double kLeastMemoryReserveMib = 512;
constexpr double kProcessesReserve = 512;
constexpr double kDescriptorsReserve = 4096;
// The least a raise adds, as a share of the games under way.
constexpr double kLeastRaise = 0.03;
std::string percent(double share) { return std::to_string(std::lround(100 * share)) + " %"; }

std::string whole(double value) { return std::to_string(std::lround(value)); }

// Games at once that `free` of a resource allows, `per_game` a game and
// `reserve` kept, beside the `running` games, which already hold theirs.
int allows(double free, double reserve, double per_game, int running) {
  const double more = std::floor((free - reserve) / per_game);
  const double games = running + std::max(more, -static_cast<double>(running));
  return static_cast<int>(std::min<double>(games, kMostJobs));
}

}  // namespace

JobsControl::JobsControl(int cores, int players, int turn_timeout_ms, int join_timeout_ms)
    : cores_(std::max(1, cores)),
      processes_per_game_(1 + 2 * std::max(1, players)),
      players_(std::max(1, players)),
      turn_timeout_ms_(std::max(1, turn_timeout_ms)),
      join_timeout_ms_(std::max(1, join_timeout_ms)),
      jobs_(std::min(cores_, kMostJobs)),
      most_(jobs_) {}

void JobsControl::gameEnded(double reply_ms, double pace_ms, int at_start, double start_ms,
                            const std::string& bots) {
  if (pace_ms > 0) pace_.ended(pace_ms, at_start, bots);
  if (start_ms >= 0 && start_ms >= start_tail_ms_) {
    start_tail_ms_ = start_ms;
    start_at_ = at_start;
  }
  if (start_ms >= 0) {
    slowest_start_ms_ = std::max(slowest_start_ms_, start_ms);
  }
  reply_tail_ms_ = replies_seen_ ? std::max(reply_tail_ms_, reply_ms) : reply_ms;
  replies_seen_ = true;
  slowest_reply_ms_ = std::max(slowest_reply_ms_, reply_ms);
}

int JobsControl::boundOf(const MachineLoad& load, int running) {
  int bound = kMostJobs;
  bound_why_ = "--jobs allows no more";
  if (load.memory_free_mib >= 0) {
    if (first_free_mib_ < 0) first_free_mib_ = load.memory_free_mib;
    // What the games under way took, once there are enough of them to tell.
    if (running >= cores_ && first_free_mib_ > load.memory_free_mib) {
      mib_per_game_ =
          std::max(kLeastMibPerGame, (first_free_mib_ - load.memory_free_mib) / running);
    }
    const double reserve =
        std::max(kLeastMemoryReserveMib, kMemoryReserveShare * std::max(0.0, load.memory_total_mib));
    const int by_memory = allows(load.memory_free_mib, reserve, mib_per_game_, running);
    if (by_memory < bound) {
      bound = by_memory;
      bound_why_ = "free memory (" + whole(load.memory_free_mib) + " MiB, about " +
                   whole(mib_per_game_) + " MiB a game)";
    }
  }
  if (load.processes_free >= 0) {
    // A bot may take more than its shell: a sandbox, threads, children.
    if (first_processes_free_ < 0) first_processes_free_ = load.processes_free;
    if (running >= cores_ && first_processes_free_ > load.processes_free) {
      processes_per_game_ = std::max<double>(1 + 2 * players_,
                                             (first_processes_free_ - load.processes_free) / running);
    }
    const int by_processes =
        allows(load.processes_free, kProcessesReserve, processes_per_game_, running);
    if (by_processes < bound) {
      bound = by_processes;
      bound_why_ = "the process limit (" + whole(load.processes_free) + " more, about " +
                   whole(processes_per_game_) + " a game)";
    }
  }
  if (load.descriptors_free >= 0) {
    const double per_game = kDescriptorsPerPlayer * (players_ + 1);
    const int by_files = allows(load.descriptors_free, kDescriptorsReserve, per_game, running);
    if (by_files < bound) {
      bound = by_files;
      bound_why_ = "the open-file limit (" + whole(load.descriptors_free) + " more)";
    }
  }
  return std::max(1, bound);
}

void JobsControl::raise(int running, double busy) {
  // The CPU grows with the games: half the way to the target, as far as the
  // games under way tell, with at least half a game a core or kLeastRaise
  // of the games under way, and at most as many again (or a game a core)
  // at once; and the games started get a sample to show their load before
  // the next raise. Twice the games seen to start well bound it beside
  // this. Near the target a game costs less CPU the more run beside it, so
  // the CPU alone would have the league creep there.
  const double gap = running * (kCpuTarget / std::max(busy, 0.01) - 1) / 2;
  const double least = std::max<double>(std::max(1, cores_ / 2), kLeastRaise * running);
  const double most = std::max<double>(cores_, running);
  jobs_ += static_cast<int>(std::clamp<double>(gap, least, most));
  ++raised_;
  since_raise_ = 0;
  why_ = "raising: CPU " + percent(busy) + " busy";
}

void JobsControl::lower(double factor, const std::string& why) {
  if (factor < 1) {
    jobs_ = std::max(1, static_cast<int>(std::floor(jobs_ * factor)));
    ++lowered_;
  }
  why_ = "lowering: " + why;
}

void JobsControl::slowed(const std::string& slower, int at_start, bool lower_it, bool draining) {
  if (at_start <= 0) {
    // Where they slowed is not known: from what it plays now.
    if (lower_it) lower(draining ? 1 : 0.8, slower);
    if (!lower_it) why_ = "holding: " + slower;
    return;
  }
  // The games that ended began at `at_start`: that is where the machine
  // ran short, whatever the league has done since.
  ceiling_ = std::min(ceiling_, at_start);
  const int target = std::max(1, static_cast<int>(std::floor(0.8 * at_start)));
  if (lower_it && jobs_ > target) {
    jobs_ = target;
    ++lowered_;
  }
  why_ = std::string(lower_it ? "lowering: " : "holding: ") + slower + " (begun at " +
         std::to_string(at_start) + " at once)";
}

void JobsControl::playsFewer(int at_start, int fewer_at, bool draining) {
  ceiling_ = std::min(ceiling_, at_start);
  if (!draining && jobs_ > fewer_at) {
    jobs_ = std::max(1, fewer_at);
    ++lowered_;
  }
  why_ = "lowering: games begun at " + std::to_string(at_start) +
         " at once played fewer ticks a second than at " + std::to_string(fewer_at);
}

void JobsControl::update(const MachineLoad& load, int running, std::size_t waiting, int proven) {
  ++samples_;
  const double tail = replies_seen_ ? reply_tail_ms_ : -1;
  replies_seen_ = false;
  bound_ = boundOf(load, running);
  const std::string reply = "a reply took " + whole(tail) + " ms of the " +
                            whole(turn_timeout_ms_) + " ms turn time-out";
  const double start = start_tail_ms_;
  start_tail_ms_ = -1;
  const std::string started = "a game's bots took " + whole(start) + " ms of the " +
                              whole(join_timeout_ms_) + " ms join time-out to start";
  const double busy = load.cpu_busy;
  // Games under way are not ended: once lowered, the league waits until
  // as few are under way before it lowers again, as the games that end
  // take their load with them.
  const bool draining = running > jobs_;
  const bool failed = failed_;
  failed_ = false;
  ++since_raise_;
  const PaceWatch::Sample paced = pace_.sample();
  const double pace = paced.ratio;
  const int slow_at = paced.at_start;
  const bool pays = paced.gain == PaceWatch::Gain::PAYS;
  const std::string slower = "games take " + whole(100 * (pace - 1)) + " % longer than the quickest";
  // Games that play at their pace, or for which more at once still play
  // more, and that start in good time again let the ceiling rise, a little
  // a sample, to find where the machine is now.
  if (pace > 0 && (pace <= kPaceRaise || pays) && start <= kStartRaise * join_timeout_ms_ &&
      ceiling_ < kMostJobs) {
    ceiling_ = std::min(kMostJobs, ceiling_ + std::max(1, ceiling_ / 50));
  }
  const int unproven = static_cast<int>(std::min<long long>(
      kMostJobs, std::max<long long>(kUnprovenPerCore * cores_, 2LL * proven)));
  if (failed) {
    lower(draining ? 1 : 0.7, "a game left no results");
  } else if (pace > kPaceMost) {
    slowed(slower, slow_at, true, draining);
  } else if (pace > kPaceRaise && paced.gain == PaceWatch::Gain::LOSES) {
    playsFewer(slow_at, paced.fewer_at, draining);
  } else if (pace > kPaceLower && !pays) {
    slowed(slower, slow_at, true, draining);
  } else if (tail > kReplyLower * turn_timeout_ms_) {
    lower(draining ? 1 : 0.7, reply);
  } else if (start > kStartLower * join_timeout_ms_) {
    slowed(started, start_at_, true, draining);
  } else if (busy > kCpuHigh) {
    lower(draining ? 1 : 0.9, "CPU " + percent(busy) + " busy");
  } else if (busy < 0) {
    why_ = "holding: the machine's load is unknown";
  } else if (busy >= kCpuTarget && !pays) {
    why_ = "holding: CPU " + percent(busy) + " busy";
  } else if (tail > kReplyRaise * turn_timeout_ms_) {
    why_ = "holding: " + reply;
  } else if (start > kStartRaise * join_timeout_ms_) {
    slowed(started, start_at_, false, draining);
  } else if (pace > kPaceRaise && !pays) {
    slowed(slower, slow_at, false, draining);
  } else if (jobs_ >= ceiling_) {
    why_ = "holding: games slowed down at " + std::to_string(ceiling_) + " at once";
  } else if (jobs_ >= unproven) {
    why_ = "holding: twice the games at once seen to start well (" + std::to_string(proven) + ")";
  } else if (waiting == 0) {
    why_ = "holding: every game left is under way";
  } else if (running < jobs_ || since_raise_ < 2) {
    why_ = "holding: games are starting";
  } else {
    raise(running, busy);
    jobs_ = std::min({jobs_, unproven, ceiling_});
  }
  if (jobs_ >= bound_) {
    jobs_ = bound_;
    why_ = "at the bound of " + bound_why_;
  }
  most_ = std::max(most_, jobs_);
}

nlohmann::json JobsControl::toJson() const {
  return {{"mode", "auto"},
          {"jobs", jobs_},
          {"most", most_},
          {"bound", bound_},
          {"why", why_},
          {"raised", raised_},
          {"lowered", lowered_},
          {"samples", samples_},
          {"slowest_reply_ms", std::round(10 * slowest_reply_ms_) / 10},
          {"slowest_start_ms", std::round(slowest_start_ms_)},
          {"mib_per_game", std::round(10 * mib_per_game_) / 10},
          {"processes_per_game", std::round(10 * processes_per_game_) / 10},
          {"quickest_pace_ms", std::round(10 * pace_.quickestMs()) / 10},
          {"most_ticks_a_second", std::round(pace_.mostTicksASecond())},
          {"most_ticks_a_second_at", pace_.mostTicksASecondAt()},
          {"slowed_at", ceiling_ < kMostJobs ? nlohmann::json(ceiling_) : nlohmann::json()}};
}

}  // namespace league
