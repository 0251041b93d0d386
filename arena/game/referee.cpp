/*
 * Keeps the score of a game around a Simulation. start or resume seats the players, after which a
 * player's number is its index in standings_. Between ticks, commands are counted, winds applied
 * and their replies recorded; tick advances the world, renews the budgets and puts out players
 * whose clouds vanished. Ranks are given from the bottom up as players go out, and end gives the
 * top ranks to those still in. What happened is gathered until takeRecord hands it over.
 */
#include "arena/game/referee.h"

#include <algorithm>

#include "arena/game/protocol.h"

namespace arena {

Referee::Referee(const Rules& rules, std::uint64_t seed, int max_commands)
    : world_(rules, seed), max_commands_(max_commands) {}

void Referee::start(const std::vector<Entrant>& players) {
  for (const Entrant& entrant : players) {
    Standing player;
    player.number = static_cast<int>(standings_.size());
    player.name = entrant.name;
    player.commands = entrant.commands;
    player.bad_commands = entrant.bad_commands;
    player.cloud_id = world_.addPlayer(player.number);
    standings_.push_back(player);
  }
  initial_players_ = static_cast<int>(standings_.size());
  world_.seedRainclouds();
}

void Referee::resume(const std::vector<Entrant>& players, const Simulation& world,
                     const std::vector<int>& cloud_ids, const std::string& why) {
  // Replaces the world made by the constructor, so the rules and the tick number are from now on
  // those of the restored game.
  world_ = world;
  for (std::size_t i = 0; i < players.size(); ++i) {
    Standing player;
    player.number = static_cast<int>(standings_.size());
    player.name = players[i].name;
    player.commands = players[i].commands;
    player.bad_commands = players[i].bad_commands;
    player.cloud_id = cloud_ids[i];
    standings_.push_back(player);
  }
  initial_players_ = static_cast<int>(standings_.size());
  // Done once everyone is seated, since goOut ranks by the number still in: of four players, two
  // without clouds get ranks 4 and 3. Inside the loop above, a first player without a cloud would
  // get rank 1.
  for (Standing& player : standings_) {
    if (world_.cloudOf(player.number) == nullptr) goOut(player, why);
  }
}

int Referee::playersIn() const {
  int count = 0;
  for (const Standing& player : standings_) count += player.in ? 1 : 0;
  return count;
}

bool Referee::admit(int player) {
  Standing& standing = standings_[player];
  ++standing.commands;
  // With a budget of 5, the fifth command passes and the sixth does not; tick() sets the count
  // back to 0.
  if (++standing.commands_this_tick <= max_commands_) return true;
  ++standing.excess;
  return false;
}

bool Referee::badCommand(int player) {
  // Equality makes this true once, at the tenth. Bad commands from before the start count: a
  // player who entered with 4 reaches it after 6 more.
  return ++standings_[player].bad_commands == kMaxBadCommands;
}

std::string Referee::wind(int player, std::int32_t dx, std::int32_t dy, const std::string& line) {
  Standing& standing = standings_[player];
  const Simulation::WindResult result = world_.applyWind(player, dx, dy);
  std::string reply = windReply(result);
  // Drops the line feed, so the replay record and the caller get the same bare text. Refused winds
  // are recorded as well.
  reply.pop_back();
  ++standing.winds;
  if (result != Simulation::WindResult::APPLIED) ++standing.refused;
  commands_.push_back({player, line, reply});
  return reply;
}

void Referee::asked(int player) { standings_[player].timeouts_in_a_row = 0; }

bool Referee::timedOut(int player) {
  Standing& standing = standings_[player];
  ++standing.timeouts;
  return ++standing.timeouts_in_a_row == kMaxTimeoutsInARow;
}

std::vector<int> Referee::tick() {
  const std::vector<Event> events = world_.tick();
  for (Standing& player : standings_) player.commands_this_tick = 0;
  std::vector<int> out;
  for (const Event& event : events) {
    if (event.type == Event::ABSORB) ++absorptions_;
    if (event.type != Event::VANISH) continue;
    for (Standing& player : standings_) {
      // A player who left earlier is skipped when its drifting cloud vanishes, so its first rank
      // and reason stand.
      if (!player.in || player.cloud_id != event.cloud) continue;
      goOut(player, "absorbed by cloud " + std::to_string(event.other));
      out.push_back(player.number);
    }
  }
  events_.insert(events_.end(), events.begin(), events.end());
  return out;
}

TickRecord Referee::takeRecord() {
  // By player, not by arrival, so that a lockstep replay does not depend on
  // which player happened to answer first.
  std::stable_sort(
      commands_.begin(), commands_.end(),
      [](const CommandRecord& a, const CommandRecord& b) { return a.player < b.player; });
  TickRecord record;
  // Swapping with the new record's empty lists also clears these, so nothing is reported twice.
  record.commands.swap(commands_);
  record.events.swap(events_);
  return record;
}

void Referee::goOut(Standing& player, const std::string& why) {
  // Ranked behind everyone still in: the player counts itself here.
  player.rank = playersIn();
  player.left_tick = world_.tickNumber();
  const WorldCloud* cloud = world_.cloudOf(player.number);
  player.vapour = cloud ? cloud->vapour : 0;
  player.left = why;
  player.in = false;
}

void Referee::leave(int player, const std::string& why) {
  Standing& standing = standings_[player];
  if (!standing.in) return;
  // Must come before the release: goOut reads the vapour through cloudOf, which needs the player
  // to own its cloud still.
  goOut(standing, why);
  world_.releasePlayer(player);
}

std::string Referee::endReason() const {
  if (world_.tickNumber() >= world_.rules().tick_limit) return "tick limit";
  const int in = playersIn();
  if (in == 0) return "no player left";
  // A game begun by one player is not over just because one is in; it runs to the tick limit or
  // until that player goes out.
  if (initial_players_ >= 2 && in == 1) return "one player left";
  return "";
}

void Referee::end(const std::string& why) {
  std::vector<Standing*> standing;
  for (Standing& player : standings_) {
    if (player.in) standing.push_back(&player);
  }
  std::stable_sort(standing.begin(), standing.end(), [this](const Standing* a, const Standing* b) {
    // Relies on every player still in having a cloud, as resume, tick and leave see to. On equal
    // vapour the stable sort puts the lower number first.
    return world_.cloudOf(a->number)->vapour > world_.cloudOf(b->number)->vapour;
  });
  for (std::size_t i = 0; i < standing.size(); ++i) {
    Standing& player = *standing[i];
    // Of five players with two gone at ranks 5 and 4, those left with vapour 30, 80 and 50 get
    // ranks 3, 1 and 2.
    player.rank = static_cast<int>(i) + 1;
    player.vapour = world_.cloudOf(player.number)->vapour;
    player.left_tick = world_.tickNumber();
    player.left = why;
    player.in = false;
  }
}

}  // namespace arena
