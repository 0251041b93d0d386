// An outbox for the tests of the game's parts: it keeps the bytes sent to
// each link and the closes asked for, in order, so that a rule's test is a
// comparison of bytes with no socket and no thread. A test may have each
// close told back at once, as the connection table tells its host that a
// connection was dropped.
//
// Single-threaded, like the parts it stands in for.
#ifndef KELVANOR_ARENA_GAME_OUTBOX_FAKE_H_
#define KELVANOR_ARENA_GAME_OUTBOX_FAKE_H_

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "arena/game/outbox.h"

namespace arena {

class FakeOutbox : public Outbox {
 public:
  struct Close {
    int link;
    std::string why;
    bool flush;
    bool operator==(const Close& other) const {
      return link == other.link && why == other.why && flush == other.flush;
    }
    friend std::ostream& operator<<(std::ostream& out, const Close& close) {
      return out << "{" << close.link << ", \"" << close.why << "\", "
                 << (close.flush ? "flush" : "now") << "}";
    }
  };

  // A closed link is sent nothing more, as a dropped connection is not.
  void send(int link, std::string text) override {
    if (!isClosed(link)) sent[link] += text;
  }
  void sendState(int link, SplitText state) override { send(link, state.joined()); }
  void close(int link, const std::string& why, bool flush) override {
    if (isClosed(link)) return;
    closes.push_back({link, why, flush});
    if (on_close) on_close(link, why);
  }

  bool isClosed(int link) const {
    for (const Close& close : closes) {
      if (close.link == link) return true;
    }
    return false;
  }

  std::map<int, std::string> sent;  // by link, everything in the order sent
  std::vector<Close> closes;        // in the order asked for
  // When set, called with every close as it is asked for.
  std::function<void(int link, const std::string& why)> on_close;
};

}  // namespace arena

#endif  // KELVANOR_ARENA_GAME_OUTBOX_FAKE_H_
