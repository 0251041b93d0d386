/*
 * Places are kept by id, each stamped with a rising admission number. A newcomer at the cap takes
 * the slot of the silent connection with the smallest number, so one leaves as one enters.
 */
#include "arena/live/live_places.h"

namespace arena {

bool LivePlaces::canAdmit() const { return !full() || oldestSilent() != open_.end(); }

LivePlaces::Admission LivePlaces::admit(Id id) {
  Admission admission;
  if (full()) {
    // Connections that hold on and say nothing cannot keep a page out.
    const auto silent = oldestSilent();
    if (silent == open_.end()) return admission;
    // The id is copied out first, as erase() invalidates the iterator.
    admission.displaced = silent->first;
    open_.erase(silent);
  }
  open_[id] = Place{next_order_++, false};
  admission.admitted = true;
  return admission;
}

void LivePlaces::markAsked(Id id) {
  const auto it = open_.find(id);
  if (it != open_.end()) it->second.asked = true;
}

bool LivePlaces::remove(Id id) { return open_.erase(id) != 0; }

std::map<LivePlaces::Id, LivePlaces::Place>::const_iterator LivePlaces::oldestSilent() const {
  auto oldest = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    // Map order is id order, so the stamps decide: if 9 came before 2 and both are silent, 9 is
    // returned.
    if (!it->second.asked && (oldest == open_.end() || it->second.order < oldest->second.order)) {
      oldest = it;
    }
  }
  return oldest;
}

}  // namespace arena
