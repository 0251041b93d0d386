// The live view's places for connections, by plain ids: how many may be
// open at once, which have sent their request, and which one gives its
// place up when a newcomer finds every place taken. It holds no socket; the
// view closes the connection whose place is taken.
//
// Single-threaded.
#ifndef KELVANOR_ARENA_LIVE_LIVE_PLACES_H_
#define KELVANOR_ARENA_LIVE_LIVE_PLACES_H_

#include <cstdint>
#include <map>
#include <optional>

namespace arena {

class LivePlaces {
 public:
  using Id = std::uint64_t;

  // What became of a newcomer.
  struct Admission {
    bool admitted = false;
    // The connection whose place it took, when every place was taken.
    std::optional<Id> displaced;
  };

  // REQUIRES: max_connections > 0.
  explicit LivePlaces(int max_connections) : max_connections_(max_connections) {}

  LivePlaces(const LivePlaces&) = delete;
  LivePlaces& operator=(const LivePlaces&) = delete;

  // Whether a newcomer would find a place now: one is free, or one is held
  // by a connection that has sent no request yet.
  bool canAdmit() const;
  // A connection accepted now. When every place is taken, the oldest that
  // has sent no request gives its place up (and is no longer counted);
  // when every one has sent its request, the newcomer is turned away.
  // REQUIRES: `id` is not open.
  Admission admit(Id id);
  // The connection has sent its request: it keeps its place from now on.
  // Nothing happens for an id that is not open.
  void markAsked(Id id);
  // The connection ended; false when it was not open (it gave its place up
  // before, or was turned away).
  bool remove(Id id);

  int open() const { return static_cast<int>(open_.size()); }
  bool full() const { return open() >= max_connections_; }

 private:
  struct Place {
    std::uint64_t order = 0;  // in which order it was admitted
    bool asked = false;
  };

  // The connection admitted first of those that have sent no request yet.
  std::map<Id, Place>::const_iterator oldestSilent() const;

  int max_connections_;
  std::map<Id, Place> open_;
  std::uint64_t next_order_ = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_LIVE_LIVE_PLACES_H_
