// The arena's connections: it owns the listening socket and every player's
// link, accepts (trying again while the system has no descriptor left),
// caps the connections that have not named themselves, drops those that do
// not in time, gives a dropped one its grace to read why, and lets closed
// ones go. It is the outbox of the running arena; what lines mean, and what
// a drop does to the game or the lobby, is for its host.
//
// Single-threaded: every call and handler runs on the thread of the
// io_context, but for openConnections().
#ifndef KELVANOR_ARENA_SERVER_CONNECTION_TABLE_H_
#define KELVANOR_ARENA_SERVER_CONNECTION_TABLE_H_

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/outbox.h"
#include "arena/server/player_link.h"

namespace arena {

// One accepted connection. Before the game it may join the lobby; once the
// game has started, a joined one is player `player`.
struct LinkEntry {
  int id = -1;
  std::shared_ptr<PlayerLink> link;
  bool named = false;
  int player = -1;
  std::chrono::steady_clock::time_point deadline;  // to send NAME, or to take its last lines
  bool closing = false;                            // dropped; it goes once what it was told is out
  bool gone = false;                               // dropped: nothing it sends counts any more
  int commands = 0;                                // before the start
  int bad_commands = 0;
  // Counted against the cap on unnamed connections until it names itself
  // or goes: every unnamed one but those known to come from an awaited bot.
  bool stranger = false;
  // The peer's process, its group and ancestors, once looked up.
  bool lineage_known = false;
  std::vector<int> lineage;
};

// What the lobby asks of the links before the game.
class LinkRegistry {
 public:
  virtual ~LinkRegistry() = default;
  // The peer's process, its group and ancestors, looked up once in the
  // entry's life.
  virtual const std::vector<int>& lineageOf(LinkEntry& entry) = 0;
  // `entry` sent NAME and took a place: it counts against no cap.
  virtual void named(LinkEntry& entry) = 0;
  // A bot is about to be awaited, and none was: the connections that may
  // be its are those that come from now on.
  virtual void awaitFromNow() = 0;
  // Logs `text` about `entry`.
  virtual void log(const LinkEntry& entry, const std::string& text) = 0;
};

class ConnectionTable : public Outbox, public LinkRegistry, private PlayerLink::Listener {
 public:
  // What the table asks of the arena. Every call comes from the table's
  // own handlers or from its outbox calls.
  class Host {
   public:
    virtual ~Host() = default;
    // A whole line from a connection that has not been dropped.
    virtual void onLine(LinkEntry& entry, const std::string& line) = 0;
    // The game's or the lobby's part of dropping a named connection or a
    // player's: called once, after the drop is logged, before it closes.
    virtual void onDrop(LinkEntry& entry, const std::string& why) = 0;
    // Whether a bot that was started has yet to join, before the game.
    virtual bool awaitingBots() const = 0;
    // Whether `lineage` holds the process of such a bot.
    virtual bool isAwaitedBot(const std::vector<int>& lineage) const = 0;
    // The processes of such bots, looked at first for the peer of a
    // connection (see peerLineage); none when the host cannot tell.
    virtual std::vector<int> awaitedBotProcesses() const { return {}; }
    // Who `entry` is, for the log.
    virtual std::string describe(const LinkEntry& entry) const = 0;
    virtual void logLine(const std::string& text) = 0;
  };

  struct Limits {
    int max_unnamed = 0;      // connections that have not sent NAME, strangers only
    int name_timeout_ms = 0;  // to send NAME
    std::size_t backlog_limit = 0;
  };

  // `host` must remain live while the table is.
  ConnectionTable(asio::io_context& io, Host* host, const Limits& limits);
  ~ConnectionTable() override = default;

  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Binds the listening socket; false with `error` set when it cannot.
  bool listen(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t port() const;
  // Starts accepting connections.
  void accept();
  // Once the world of a replay is known, the states may weigh more.
  void setBacklogLimit(std::size_t limit) { limits_.backlog_limit = limit; }

  // The entry of `link`, or null once it is let go.
  LinkEntry* entryOf(int link);
  const std::vector<int>& lineageOf(LinkEntry& entry) override;
  void named(LinkEntry& entry) override;
  void awaitFromNow() override { awaited_from_ = next_link_id_; }
  void log(const LinkEntry& entry, const std::string& text) override;

  // Closed links are let go; those that do not take their last lines in
  // time are closed; unnamed ones that took too long are dropped.
  void sweep(std::chrono::steady_clock::time_point now);
  // Every link is closed now and no more are accepted. The entries are kept
  // until the table goes: callers up the stack may hold them.
  void stop();
  // Connections open now, named or not; may be read from any thread.
  int openConnections() const { return open_connections_.load(); }

  // Outbox:
  void send(int link, std::string text) override;
  void sendState(int link, SplitText state) override;
  void close(int link, const std::string& why, bool flush) override;

 private:
  void onLine(PlayerLink& link, const std::string& line) override;
  void onLeave(PlayerLink& link, const std::string& why) override;

  void admit(asio::ip::tcp::socket socket);
  void findBotsAmongStrangers();
  void notStranger(LinkEntry& entry);
  void drop(LinkEntry& entry, const std::string& why, bool flush);
  void forget(int link);

  Host* host_;
  Limits limits_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer accept_timer_;
  bool stopped_ = false;
  bool accept_failing_ = false;
  std::map<int, LinkEntry> entries_;  // by link id
  std::atomic<int> open_connections_{0};
  int next_link_id_ = 0;
  int unnamed_ = 0;  // the unnamed connections counted as strangers
  bool unnamed_cap_logged_ = false;
  int awaited_from_ = 0;  // the first link that may be an awaited bot's
};

}  // namespace arena

#endif  // KELVANOR_ARENA_SERVER_CONNECTION_TABLE_H_
