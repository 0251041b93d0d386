#include "arena/server/connection_table.h"

#include <utility>

#include "arena/game/protocol.h"
#include "arena/platform/system.h"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// How long a connection that was told why it is dropped may take to read it.
constexpr auto kGraceToRead = std::chrono::seconds(5);
// After a failed accept (no descriptor left, say), the wait before the next.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

template <typename Socket>
SocketHandle handleOf(Socket& socket) {
  return static_cast<SocketHandle>(socket.native_handle());
}

}  // namespace

ConnectionTable::ConnectionTable(asio::io_context& io, Host* host, const Limits& limits)
    : host_(host), limits_(limits), acceptor_(io), accept_timer_(io) {}

bool ConnectionTable::listen(const std::string& address, std::uint16_t port, std::string* error) {
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
  if (ec) {
    *error = "bad address " + address;
    return false;
  }
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) keepFromChildren(handleOf(acceptor_));
#ifndef _WIN32
  // A port left in TIME_WAIT by the last game is taken again; one that a
  // program listens on is still refused. On Windows the same option lets a
  // socket share a port that another program listens on, so there the
  // arena asks for none.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  return true;
}

std::uint16_t ConnectionTable::port() const { return acceptor_.local_endpoint().port(); }

void ConnectionTable::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: the connection waits in the
      // system's queue while the ones open now finish.
      if (!accept_failing_) {
        // Without a descriptor, ask nothing of the system that may need one.
        const std::string why =
            ec == asio::error::no_descriptors ? "no descriptor left" : ec.message();
        host_->logLine("cannot accept a connection (" + why + ", " +
                       std::to_string(entries_.size()) + " open); trying again every " +
                       std::to_string(kAcceptRetry.count()) + " ms");
        accept_failing_ = true;
      }
      accept_timer_.expires_after(kAcceptRetry);
      accept_timer_.async_wait([this](const asio::error_code& wait) {
        if (!wait && !stopped_) accept();
      });
      return;
    }
    if (accept_failing_) host_->logLine("accepting connections again");
    accept_failing_ = false;
    admit(std::move(socket));
    accept();
  });
}

// The cap on unnamed connections holds for strangers only: at the cap, a
// connection from a bot the arena awaits is let in past it. Only then is
// the peer's process looked up (a few milliseconds, see peerLineage), and
// only while a bot is awaited, so strangers cost no lookup before the cap
// nor once the bots are in.
void ConnectionTable::admit(tcp::socket socket) {
  keepFromChildren(handleOf(socket));
  asio::error_code ignored;
  bool lineage_known = false;
  std::vector<int> lineage;
  bool bot = false;
  if (unnamed_ >= limits_.max_unnamed && host_->awaitingBots()) {
    lineage = peerLineage(handleOf(socket), host_->awaitedBotProcesses());
    lineage_known = true;
    bot = host_->isAwaitedBot(lineage);
    if (!bot) findBotsAmongStrangers();
  }
  if (!bot && unnamed_ >= limits_.max_unnamed) {
    if (!unnamed_cap_logged_) {
      host_->logLine("refusing connections beyond the " + std::to_string(limits_.max_unnamed) +
                     " that have not sent NAME yet");
      unnamed_cap_logged_ = true;
    }
    socket.non_blocking(true, ignored);
    socket.send(asio::buffer(errorLine("too many connections waiting to send NAME")), 0, ignored);
    socket.close(ignored);
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  const int id = next_link_id_++;
  LinkEntry& entry = entries_[id];
  entry.id = id;
  PlayerLink::Listener* listener = this;
  entry.link = std::make_shared<PlayerLink>(id, std::move(socket), limits_.backlog_limit, listener);
  entry.deadline = Clock::now() + std::chrono::milliseconds(limits_.name_timeout_ms);
  entry.lineage_known = lineage_known;
  entry.lineage = std::move(lineage);
  entry.stranger = !bot;
  if (entry.stranger) ++unnamed_;
  open_connections_.store(static_cast<int>(entries_.size()));
  log(entry, bot ? "connected (a bot's, past the cap on unnamed connections)" : "connected");
  entry.link->start();
}

// At the cap: a connection counted as a stranger may be an awaited bot's
// that came before the cap was reached. The unnamed ones that came since a
// bot was first awaited are looked up, newest first, each once in its
// life, until one is a bot's; that one counts no more.
void ConnectionTable::findBotsAmongStrangers() {
  for (auto it = entries_.rbegin(); it != entries_.rend() && it->first >= awaited_from_; ++it) {
    LinkEntry& entry = it->second;
    if (!entry.stranger || entry.lineage_known) continue;
    if (host_->isAwaitedBot(lineageOf(entry))) {
      notStranger(entry);
      log(entry, "is a bot's: not counted against the cap on unnamed connections");
      return;
    }
  }
}

LinkEntry* ConnectionTable::entryOf(int link) {
  const auto it = entries_.find(link);
  return it == entries_.end() ? nullptr : &it->second;
}

const std::vector<int>& ConnectionTable::lineageOf(LinkEntry& entry) {
  if (!entry.lineage_known) {
    entry.lineage = peerLineage(handleOf(entry.link->socket()), host_->awaitedBotProcesses());
    entry.lineage_known = true;
  }
  return entry.lineage;
}

void ConnectionTable::named(LinkEntry& entry) {
  entry.named = true;
  notStranger(entry);
}

void ConnectionTable::notStranger(LinkEntry& entry) {
  if (!entry.stranger) return;
  entry.stranger = false;
  --unnamed_;
}

void ConnectionTable::log(const LinkEntry& entry, const std::string& text) {
  host_->logLine(host_->describe(entry) + ": " + text);
}

void ConnectionTable::onLine(PlayerLink& link, const std::string& line) {
  LinkEntry* entry = entryOf(link.id());
  if (entry != nullptr && !entry->gone) host_->onLine(*entry, line);
}

void ConnectionTable::onLeave(PlayerLink& link, const std::string& why) {
  LinkEntry* entry = entryOf(link.id());
  if (entry != nullptr) drop(*entry, why, true);
}

void ConnectionTable::send(int link, std::string text) {
  LinkEntry* entry = entryOf(link);
  if (entry != nullptr) entry->link->send(SplitText{std::move(text), nullptr});
}

void ConnectionTable::sendState(int link, SplitText state) {
  LinkEntry* entry = entryOf(link);
  if (entry != nullptr) entry->link->send(std::move(state));
}

void ConnectionTable::close(int link, const std::string& why, bool flush) {
  LinkEntry* entry = entryOf(link);
  if (entry != nullptr) drop(*entry, why, flush);
}

void ConnectionTable::drop(LinkEntry& entry, const std::string& why, bool flush) {
  if (entry.gone) return;
  entry.gone = true;
  log(entry, "leaves: " + why);
  if (entry.player >= 0 || entry.named) {
    host_->onDrop(entry, why);
  } else {
    notStranger(entry);
  }
  // The entry stays in the table, closed or closing, until the next sweep:
  // callers up the stack may still hold it.
  if (flush) {
    entry.link->closeAfterSending();
    entry.closing = true;
    entry.deadline = Clock::now() + kGraceToRead;
  } else {
    entry.link->close();
  }
}

void ConnectionTable::forget(int link) {
  entries_.erase(link);
  open_connections_.store(static_cast<int>(entries_.size()));
}

void ConnectionTable::sweep(Clock::time_point now) {
  std::vector<int> closed, late;
  for (auto& [id, entry] : entries_) {
    if (!entry.link->open()) {
      closed.push_back(id);
    } else if ((entry.closing || !entry.named) && now >= entry.deadline) {
      late.push_back(id);
    }
  }
  for (int id : late) {
    LinkEntry* entry = entryOf(id);
    if (entry == nullptr) continue;
    if (entry->closing) {
      entry->link->close();
      closed.push_back(id);
    } else {
      const std::string limit = std::to_string(limits_.name_timeout_ms) + " ms";
      send(id, errorLine("no NAME within " + limit));
      drop(*entry, "sent no NAME within " + limit, true);
    }
  }
  for (int id : closed) {
    LinkEntry* entry = entryOf(id);
    if (entry == nullptr) continue;
    if (!entry->gone) drop(*entry, "disconnected", false);
  }
  for (int id : closed) forget(id);
}

void ConnectionTable::stop() {
  stopped_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  accept_timer_.cancel();
  for (auto& [id, entry] : entries_) {
    entry.gone = true;
    entry.link->close();
  }
  open_connections_.store(0);
}

}  // namespace arena
