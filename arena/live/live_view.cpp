#include "arena/live/live_view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "arena/live/live_http.h"
#include "arena/live/live_places.h"
#include "arena/live/live_stream.h"
#include "arena/platform/system.h"

namespace arena {

namespace {

// What the live view's connections may cost: small requests, no message
// from a page beyond a few bytes (pages send none), and time-outs for
// handshakes that do not finish.
struct LiveConfig : public websocketpp::config::asio {
  typedef LiveConfig type;
  typedef websocketpp::config::asio base;
  typedef base::concurrency_type concurrency_type;
  typedef base::request_type request_type;
  typedef base::response_type response_type;
  typedef base::message_type message_type;
  typedef base::con_msg_manager_type con_msg_manager_type;
  typedef base::endpoint_msg_manager_type endpoint_msg_manager_type;
  typedef base::alog_type alog_type;
  typedef base::elog_type elog_type;
  typedef base::rng_type rng_type;
  struct transport_config : public base::transport_config {
    typedef type::concurrency_type concurrency_type;
    typedef type::alog_type alog_type;
    typedef type::elog_type elog_type;
    typedef type::request_type request_type;
    typedef type::response_type response_type;
    typedef websocketpp::transport::asio::basic_socket::endpoint socket_type;
    static const long timeout_socket_shutdown = 1000;
  };
  typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
  static const long timeout_open_handshake = 5000;
  static const long timeout_close_handshake = 2000;
  static const long timeout_pong = 5000;
  static const std::size_t connection_read_buffer_size = 4096;
  static const std::size_t max_message_size = 1024;
  static const std::size_t max_http_body_size = 1024;
};

using Server = websocketpp::server<LiveConfig>;
using ConnectionPtr = Server::connection_ptr;
using Clock = std::chrono::steady_clock;

// While a page is owed records its connection cannot take yet, the view
// looks again this often.
constexpr auto kPumpPeriod = std::chrono::milliseconds(10);
// After the game, how long the pages have to take the rest of it.
constexpr auto kGraceToFollow = std::chrono::seconds(5);
// After the pages are closed, how long their connections have to end.
constexpr auto kGraceToClose = std::chrono::seconds(1);
// After a failed accept (no descriptor left, say), the wait before the next.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// The pages' connections by their numbers in the stream: its way to them.
class PageConnections : public LivePageLinks {
 public:
  void add(int page, const ConnectionPtr& con) {
    pages_[page] = con;
    page_of_[con.get()] = page;
  }
  // The page whose connection `con` is, forgotten; nothing when it is none.
  std::optional<int> remove(const ConnectionPtr& con) {
    const auto it = page_of_.find(con.get());
    if (it == page_of_.end()) return std::nullopt;
    const int page = it->second;
    pages_.erase(page);
    page_of_.erase(it);
    return page;
  }

  bool isOpen(int page) const override {
    const ConnectionPtr con = find(page);
    return con && con->get_state() == websocketpp::session::state::open;
  }
  std::size_t queued(int page) const override {
    const ConnectionPtr con = find(page);
    return con ? con->get_buffered_amount() : 0;
  }
  void send(int page, const LiveFeed::Record& record) override {
    // A connection that failed says so to its fail handler.
    const ConnectionPtr con = find(page);
    if (con) con->send(*record, websocketpp::frame::opcode::text);
  }
  void close(int page, std::uint16_t code, const std::string& reason) override {
    const ConnectionPtr con = find(page);
    websocketpp::lib::error_code ec;
    if (con) con->close(code, reason, ec);
  }

 private:
  ConnectionPtr find(int page) const {
    const auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : it->second.lock();
  }

  std::map<int, std::weak_ptr<Server::connection_type>> pages_;
  std::map<const void*, int> page_of_;
};

// A connection's id among the places: its address, which no other
// connection has while it is open.
LivePlaces::Id placeOf(const void* con) {
  return static_cast<LivePlaces::Id>(reinterpret_cast<std::uintptr_t>(con));
}

LiveRequest requestOf(const ConnectionPtr& con) {
  return LiveRequest{con->get_request().get_method(), con->get_resource(),
                     con->get_request_header("Host"), con->get_request_header("Origin")};
}

// The connections that hold a place (LivePlaces), by their ids there: one
// that gives its place up, or finds none, is closed at once.
class PlacedConnections {
 public:
  explicit PlacedConnections(int max_connections) : places_(max_connections) {}

  PlacedConnections(const PlacedConnections&) = delete;
  PlacedConnections& operator=(const PlacedConnections&) = delete;

  bool canAdmit() const { return places_.canAdmit(); }
  // Gives `con` a place, closing the connection whose place it takes;
  // false, with `con` closed, when there is none.
  bool admit(const ConnectionPtr& con) {
    const LivePlaces::Admission admission = places_.admit(placeOf(con.get()));
    asio::error_code ignored;
    if (!admission.admitted) {
      con->get_raw_socket().close(ignored);
      return false;
    }
    if (admission.displaced) {
      // Ended at once; its end, when it comes, finds it gone.
      const auto it = connections_.find(*admission.displaced);
      if (it != connections_.end()) {
        const ConnectionPtr silent = it->second.lock();
        connections_.erase(it);
        if (silent) silent->get_raw_socket().close(ignored);
      }
    }
    connections_[placeOf(con.get())] = con;
    open_count_.store(places_.open());
    return true;
  }
  void markAsked(const ConnectionPtr& con) { places_.markAsked(placeOf(con.get())); }
  // The connection ended; false when it held no place (any more).
  bool remove(LivePlaces::Id id) {
    if (!places_.remove(id)) return false;
    connections_.erase(id);
    open_count_.store(places_.open());
    return true;
  }
  // Closes every connection's socket, now.
  void closeAll() {
    asio::error_code ignored;
    for (auto& [id, weak] : connections_) {
      const ConnectionPtr con = weak.lock();
      if (con) con->get_raw_socket().close(ignored);
    }
  }
  int open() const { return places_.open(); }
  // open(), for any thread.
  int openFromAnyThread() const { return open_count_.load(); }

 private:
  LivePlaces places_;
  std::map<LivePlaces::Id, std::weak_ptr<Server::connection_type>> connections_;
  std::atomic<int> open_count_{0};
};

// The server's own sockets on `io`, kept from the bots, and no log.
// REQUIRES: `io` remains live while `server` is.
void initServer(Server& server, asio::io_context& io) {
  server.clear_access_channels(websocketpp::log::alevel::all);
  server.clear_error_channels(websocketpp::log::elevel::all);
  asio::error_code ec;
  server.init_asio(&io, ec);
#ifndef _WIN32
  // A port left in TIME_WAIT by the last game is taken again; one that a
  // program listens on is still refused. Windows' SO_REUSEADDR would let
  // the view share a port that another program listens on, so there the
  // view asks for none.
  server.set_reuse_addr(true);
#endif
  server.set_tcp_pre_bind_handler([](Server::acceptor_ptr acceptor) {
    keepFromChildren(static_cast<SocketHandle>(acceptor->native_handle()));
    return websocketpp::lib::error_code();
  });
  server.set_socket_init_handler([](websocketpp::connection_hdl, asio::ip::tcp::socket& s) {
    keepFromChildren(static_cast<SocketHandle>(s.native_handle()));
    asio::error_code ignored;
    s.set_option(asio::ip::tcp::no_delay(true), ignored);
  });
}

}  // namespace

LiveLimits liveLimitsFor(int rainclouds, int players, int max_commands) {
  // A tick record holds every cloud (at most 160 bytes each), an event per
  // cloud at most (80 bytes each) and every command, each a line of at most
  // 256 characters that JSON may escape to six bytes apiece.
  const std::size_t seats = static_cast<std::size_t>(std::max(0, players));
  const std::size_t clouds = static_cast<std::size_t>(std::max(0, rainclouds)) + seats;
  const std::size_t largest_tick =
      256 + clouds * (160 + 80) +
      seats * static_cast<std::size_t>(std::max(0, max_commands)) * (6 * 256 + 64);
  LiveLimits limits;
  limits.page_bytes = std::max(limits.page_bytes, 4 * largest_tick);
  limits.history_bytes = std::max(limits.history_bytes, 4 * limits.page_bytes);
  return limits;
}

// The wiring over websocketpp and the io_context: the server's handlers,
// the timers and the order of finishing, over the places (who is let in),
// the HTTP answers and the stream (what each page is sent).
class LiveView::Impl {
 public:
  Impl(asio::io_context& io, std::ostream& err, const LiveLimits& limits, int max_connections)
      : io_(io),
        stream_(err, limits),
        placed_(max_connections),
        pump_timer_(io),
        accept_timer_(io),
        end_timer_(io) {
    initServer(server_, io_);
    // A connection may outlive the view in a handler the io_context still
    // holds: every handler checks that the view is there.
    const std::weak_ptr<int> alive = alive_;
    server_.set_http_handler([this, alive](websocketpp::connection_hdl hdl) {
      if (!alive.expired()) onHttp(hdl);
    });
    server_.set_validate_handler([this, alive](websocketpp::connection_hdl hdl) {
      return !alive.expired() && validate(hdl);
    });
    server_.set_open_handler([this, alive](websocketpp::connection_hdl hdl) {
      if (!alive.expired()) onOpen(hdl);
    });
    server_.set_close_handler([this, alive](websocketpp::connection_hdl hdl) {
      if (!alive.expired()) onGone(hdl);
    });
    server_.set_fail_handler([this, alive](websocketpp::connection_hdl hdl) {
      if (!alive.expired()) onGone(hdl);
    });
    // Pages have nothing to say; what they send is read and let go.
    server_.set_message_handler([](websocketpp::connection_hdl, Server::message_ptr) {});
  }

  ~Impl() {
    stop();
    alive_.reset();
  }

  bool listen(std::uint16_t port, std::string* error) {
    websocketpp::lib::error_code ec;
    server_.listen(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
    if (ec) {
      // Said in words of its own: the system's text for it is not the same
      // on every platform, and under some not a text at all.
      const bool in_use = ec == asio::error::address_in_use;
      *error = "cannot listen on 127.0.0.1:" + std::to_string(port) +
               " for --live: " + (in_use ? "the port is in use" : ec.message());
      return false;
    }
    asio::error_code local;
    port_ = server_.get_local_endpoint(local).port();
    page_ = livePage(replay_path_);
    accept();
    return true;
  }

  std::uint16_t port() const { return port_; }

  void setLimits(const LiveLimits& limits) { stream_.setLimits(limits); }
  void setReplayPath(const std::string& path) {
    replay_path_ = path;
    page_ = livePage(replay_path_);
  }

  void publish(const std::string& record) {
    stream_.publish(record);
    pump();
  }

  void finish(const std::string& footer, std::function<void()> done) {
    stream_.finish(footer, Clock::now() + kGraceToFollow);
    done_ = std::move(done);
    pump();
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    pump_timer_.cancel();
    accept_timer_.cancel();
    end_timer_.cancel();
    websocketpp::lib::error_code ec;
    if (server_.is_listening()) server_.stop_listening(ec);
    placed_.closeAll();
  }

  int openConnections() const { return placed_.openFromAnyThread(); }
  int pages() const { return stream_.pages(); }

 private:
  void accept() {
    if (stopped_ || accepting_ || !server_.is_listening()) return;
    // When every place is taken by a connection that has asked for something,
    // accepting is resumed when one ends; while one has not, a newcomer
    // takes its place.
    if (!placed_.canAdmit()) return;
    ConnectionPtr con = server_.get_connection();
    if (!con) return;
    const LivePlaces::Id id = placeOf(con.get());
    const std::weak_ptr<int> alive = alive_;
    con->set_termination_handler([this, alive, id](ConnectionPtr) {
      if (!alive.expired()) onTerminated(id);
    });
    accepting_ = true;
    websocketpp::lib::error_code ec;
    server_.async_accept(
        con,
        [this, alive, con](const websocketpp::lib::error_code& accepted) {
          if (alive.expired()) return;
          accepting_ = false;
          if (!stopped_) onAccepted(con, accepted);
        },
        ec);
    if (ec) {
      accepting_ = false;
      con->terminate(ec);
    }
  }

  // A connection is in, or accepting failed (no descriptor left, say: the
  // next try waits a while).
  void onAccepted(const ConnectionPtr& con, const websocketpp::lib::error_code& accepted) {
    if (accepted) {
      con->terminate(accepted);
      accept_timer_.expires_after(kAcceptRetry);
      accept_timer_.async_wait(
          [this, alive = std::weak_ptr<int>(alive_)](const asio::error_code& wait) {
            if (!wait && !alive.expired()) accept();
          });
      return;
    }
    if (placed_.admit(con)) con->start();
    accept();
  }

  void onTerminated(LivePlaces::Id id) {
    if (!placed_.remove(id)) return;
    if (!stopped_) {
      asio::post(io_, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        accept();
        checkClosed();
      });
    }
  }

  void onHttp(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    placed_.markAsked(con);
    const LiveReply reply = answerLiveRequest(requestOf(con), port_, page_);
    con->set_status(static_cast<websocketpp::http::status_code::value>(reply.status));
    for (const auto& [name, value] : reply.headers) con->append_header(name, value);
    if (!reply.body.empty()) con->set_body(reply.body);
  }

  bool validate(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    placed_.markAsked(con);
    if (!opensLiveStream(requestOf(con), port_) || stream_.ended()) {
      con->set_status(websocketpp::http::status_code::forbidden);
      return false;
    }
    return true;
  }

  void onOpen(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    links_.add(stream_.join(), con);
    pump();
  }

  void onGone(websocketpp::connection_hdl hdl) {
    const std::optional<int> page = links_.remove(server_.get_con_from_hdl(hdl));
    if (page && stream_.leave(*page)) checkClosed();
  }

  // Hands every page what it can take, drops the ones too far behind, and
  // after the game closes the pages once they have it all.
  void pump() {
    if (stopped_) return;
    const LiveStream::Next next = stream_.pump(links_, Clock::now());
    if (next == LiveStream::Next::CLOSE) {
      closePages();
      return;
    }
    if (next == LiveStream::Next::OWED && !pump_armed_) {
      pump_armed_ = true;
      pump_timer_.expires_after(kPumpPeriod);
      pump_timer_.async_wait(
          [this, alive = std::weak_ptr<int>(alive_)](const asio::error_code& ec) {
            if (alive.expired()) return;
            pump_armed_ = false;
            if (!ec) pump();
          });
    }
  }

  // The game is over and sent: every page is closed, the server stops
  // listening, and once the connections are gone (or after a grace) the
  // view is done.
  void closePages() {
    websocketpp::lib::error_code ec;
    if (server_.is_listening()) server_.stop_listening(ec);
    accept_timer_.cancel();
    stream_.closeAll(links_);
    end_timer_.expires_after(kGraceToClose);
    end_timer_.async_wait([this, alive = std::weak_ptr<int>(alive_)](const asio::error_code& wait) {
      if (!wait && !alive.expired()) done();
    });
    checkClosed();
  }

  void checkClosed() {
    if (stream_.ended() && placed_.open() == 0) {
      asio::post(io_, [this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) done();
      });
    }
  }

  void done() {
    if (!done_) return;
    std::function<void()> done = std::move(done_);
    done_ = nullptr;
    stop();
    done();
  }

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // reset as the view goes
  asio::io_context& io_;
  LiveStream stream_;
  PlacedConnections placed_;
  PageConnections links_;
  Server server_;
  asio::steady_timer pump_timer_;
  asio::steady_timer accept_timer_;
  asio::steady_timer end_timer_;
  std::uint16_t port_ = 0;
  std::string page_;
  std::string replay_path_;  // from setReplayPath(), for the page
  bool accepting_ = false;
  bool pump_armed_ = false;
  bool stopped_ = false;
  std::function<void()> done_;
};

LiveView::LiveView(asio::io_context& io, std::ostream& err, const LiveLimits& limits,
                   int max_connections)
    : impl_(std::make_unique<Impl>(io, err, limits, max_connections)) {}

LiveView::~LiveView() = default;

bool LiveView::listen(std::uint16_t port, std::string* error) { return impl_->listen(port, error); }

std::uint16_t LiveView::port() const { return impl_->port(); }

std::string LiveView::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port()) + "/";
}

void LiveView::setLimits(const LiveLimits& limits) { impl_->setLimits(limits); }

void LiveView::setReplayPath(const std::string& path) { impl_->setReplayPath(path); }

void LiveView::publish(const std::string& record) { impl_->publish(record); }

void LiveView::finish(const std::string& footer, std::function<void()> done) {
  impl_->finish(footer, std::move(done));
}

void LiveView::stop() { impl_->stop(); }

int LiveView::openConnections() const { return impl_->openConnections(); }

int LiveView::pages() const { return impl_->pages(); }

}  // namespace arena
