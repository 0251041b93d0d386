// The seam between the game's parts and the connections: what a part says
// to a link and when it wants the link closed, by link number, with no
// socket in sight. The connection table is the outbox of a running arena;
// outbox_fake.h records what would have been sent, for the parts' tests.
//
// Single-threaded: every call runs on the thread of the io_context.
#ifndef KELVANOR_ARENA_GAME_OUTBOX_H_
#define KELVANOR_ARENA_GAME_OUTBOX_H_

#include <string>

#include "arena/game/protocol.h"

namespace arena {

class Outbox {
 public:
  virtual ~Outbox() = default;

  // Queues `text` for `link`; nothing happens when the link is unknown or
  // dropped.
  virtual void send(int link, std::string text) = 0;
  // Queues a state, whose shared part other links are sent as well.
  virtual void sendState(int link, SplitText state) = 0;
  // Drops `link` for `why`, which goes into the log: its player leaves the
  // game, or its place in the lobby is free again. With `flush`, what was
  // queued for it still goes out before its connection closes.
  virtual void close(int link, const std::string& why, bool flush) = 0;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_OUTBOX_H_
