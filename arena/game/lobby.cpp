#include "arena/game/lobby.h"

#include <algorithm>

namespace arena {

Lobby::Lobby(int bots, int by_hand) : bots_(bots), by_hand_(by_hand) {}

int Lobby::botToStart() const {
  for (std::size_t i = 0; i < bots_.size(); ++i) {
    if (bots_[i].state == BotState::STARTED) return -1;  // the one before is not in yet
    if (bots_[i].state == BotState::WAITING) return static_cast<int>(i);
  }
  return -1;
}

void Lobby::started(int bot, int pid) {
  bots_[bot].pid = pid;
  bots_[bot].state = pid > 0 ? BotState::STARTED : BotState::GONE;
}

void Lobby::ended(int bot) {
  if (bots_[bot].state == BotState::STARTED) bots_[bot].state = BotState::GONE;
}

std::vector<int> Lobby::botsAwaited() const {
  std::vector<int> awaited;
  for (std::size_t i = 0; i < bots_.size(); ++i) {
    if (bots_[i].state == BotState::STARTED) awaited.push_back(static_cast<int>(i));
  }
  return awaited;
}

int Lobby::matchBot(const std::vector<int>& lineage) const {
  for (std::size_t i = 0; i < bots_.size(); ++i) {
    if (bots_[i].state != BotState::STARTED) continue;
    if (std::find(lineage.begin(), lineage.end(), bots_[i].pid) != lineage.end()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool Lobby::join(int link, const std::string& name, const std::vector<int>& lineage) {
  int bot = matchBot(lineage);
  if (bot < 0 && by_hand_joined_ >= by_hand_) {
    // A program that is not known as a bot's (its process cannot be told,
    // or it left the bot's family, as programs run by an emulator do) is
    // taken for the bot started longest ago once no place by hand is left.
    const std::vector<int> awaited = botsAwaited();
    if (!awaited.empty()) bot = awaited.front();
  }
  if (bot >= 0) {
    bots_[bot].state = BotState::JOINED;
  } else if (by_hand_joined_ < by_hand_) {
    ++by_hand_joined_;
  } else {
    return false;
  }
  entries_.push_back({link, name, bot});
  return true;
}

void Lobby::leave(int link) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [link](const Entry& entry) { return entry.link == link; });
  if (it == entries_.end()) return;
  if (it->bot >= 0) {
    // Its program may still come back under the same process.
    bots_[it->bot].state = BotState::STARTED;
  } else {
    --by_hand_joined_;
  }
  entries_.erase(it);
}

int Lobby::placesOpen() const {
  int open = by_hand_ - by_hand_joined_;
  for (const Bot& bot : bots_) {
    open += bot.state == BotState::WAITING || bot.state == BotState::STARTED ? 1 : 0;
  }
  return open;
}

bool Lobby::complete() const { return placesOpen() == 0; }

const Lobby::Entry* Lobby::entryOf(int link) const {
  for (const Entry& entry : entries_) {
    if (entry.link == link) return &entry;
  }
  return nullptr;
}

}  // namespace arena
