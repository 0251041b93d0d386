#include "arena/live_view.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "arena/bot_process.h"
#include "arena/viewer_page.h"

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
// The marker in the viewer's script that says where the stream is.
constexpr const char* kLiveMarker = "/*KELVANOR-LIVE*/null";

std::string livePage() {
  std::string page = viewerTemplate();
  const std::size_t at = page.find(kLiveMarker);
  if (at != std::string::npos) {
    page.replace(at, std::strlen(kLiveMarker), std::string("\"") + kLiveStreamPath + "\"");
  }
  return page;
}

// Whether a page of this server sent the request: its Host names this
// server, and a WebSocket's Origin is this server's page. A page of any
// other site that a name of its own points to 127.0.0.1 is refused.
bool fromOurPage(const ConnectionPtr& con, std::uint16_t port, bool need_origin) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string host = con->get_request_header("Host");
  const bool host_ok = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  if (!need_origin) return host_ok;
  const std::string origin = con->get_request_header("Origin");
  return host_ok &&
         (origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix);
}

}  // namespace

LiveLimits liveLimitsFor(const Options& options) {
  // A tick record holds every cloud (at most 160 bytes each), an event per
  // cloud at most (80 bytes each) and every command, each a line of at most
  // 256 characters that JSON may escape to six bytes apiece.
  const std::size_t clouds = static_cast<std::size_t>(std::max(0, options.rainclouds)) +
                             options.bots.size() + static_cast<std::size_t>(options.wait);
  const std::size_t players = options.bots.size() + static_cast<std::size_t>(options.wait);
  const std::size_t largest_tick =
      256 + clouds * (160 + 80) +
      players * static_cast<std::size_t>(options.max_commands) * (6 * 256 + 64);
  LiveLimits limits;
  limits.page_bytes = std::max(limits.page_bytes, 4 * largest_tick);
  limits.history_bytes = std::max(limits.history_bytes, 4 * limits.page_bytes);
  return limits;
}

class LiveView::Impl {
 public:
  Impl(asio::io_context& io, std::ostream& err, const LiveLimits& limits, int max_connections)
      : io_(io),
        err_(err),
        feed_(limits),
        max_connections_(max_connections),
        pump_timer_(io),
        accept_timer_(io),
        end_timer_(io) {
    server_.clear_access_channels(websocketpp::log::alevel::all);
    server_.clear_error_channels(websocketpp::log::elevel::all);
    asio::error_code ec;
    server_.init_asio(&io_, ec);
#ifndef _WIN32
    // A port left in TIME_WAIT by the last game is taken again; one that a
    // program listens on is still refused. Windows' SO_REUSEADDR would let
    // the view share a port that another program listens on, so there the
    // view asks for none.
    server_.set_reuse_addr(true);
#endif
    server_.set_tcp_pre_bind_handler([](Server::acceptor_ptr acceptor) {
      keepFromChildren(static_cast<SocketHandle>(acceptor->native_handle()));
      return websocketpp::lib::error_code();
    });
    server_.set_socket_init_handler([](websocketpp::connection_hdl, asio::ip::tcp::socket& s) {
      keepFromChildren(static_cast<SocketHandle>(s.native_handle()));
      asio::error_code ignored;
      s.set_option(asio::ip::tcp::no_delay(true), ignored);
    });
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
    page_ = livePage();
    accept();
    return true;
  }

  std::uint16_t port() const { return port_; }

  void setLimits(const LiveLimits& limits) { feed_.setLimits(limits); }

  void publish(const std::string& record) {
    feed_.publish(record);
    pump();
  }

  void finish(const std::string& footer, std::function<void()> done) {
    feed_.finish(footer);
    done_ = std::move(done);
    closing_deadline_ = Clock::now() + kGraceToFollow;
    pump();
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    asio::error_code ignored;
    pump_timer_.cancel();
    accept_timer_.cancel();
    end_timer_.cancel();
    websocketpp::lib::error_code ec;
    if (server_.is_listening()) server_.stop_listening(ec);
    for (auto& [key, open] : open_) {
      const ConnectionPtr con = open.con.lock();
      if (con) con->get_raw_socket().close(ignored);
    }
  }

  int openConnections() const { return open_count_.load(); }
  int pages() const { return static_cast<int>(page_of_.size()); }

 private:
  // A connection accepted and not yet ended: in which order it came, and
  // whether it has sent its request.
  struct Accepted {
    std::weak_ptr<Server::connection_type> con;
    std::uint64_t order = 0;
    bool asked = false;
  };

  void accept() {
    if (stopped_ || accepting_ || !server_.is_listening()) return;
    // When every place is taken by a connection that has asked for something,
    // accepting is resumed when one ends; while one has not, a newcomer
    // takes its place (below).
    if (full() && oldestSilent() == open_.end()) return;
    ConnectionPtr con = server_.get_connection();
    if (!con) return;
    const void* key = con.get();
    const std::weak_ptr<int> alive = alive_;
    con->set_termination_handler([this, alive, key](ConnectionPtr) {
      if (!alive.expired()) onTerminated(key);
    });
    accepting_ = true;
    websocketpp::lib::error_code ec;
    server_.async_accept(
        con,
        [this, alive, con, key](const websocketpp::lib::error_code& accepted) {
          if (alive.expired()) return;
          accepting_ = false;
          if (stopped_) return;
          if (accepted) {
            con->terminate(accepted);
            accept_timer_.expires_after(kAcceptRetry);
            accept_timer_.async_wait([this, alive](const asio::error_code& wait) {
              if (!wait && !alive.expired()) accept();
            });
            return;
          }
          if (full()) {
            // The oldest connection that has not asked for anything yet gives
            // up its place, so that connections that hold on and say nothing
            // cannot keep a page out; when every one has asked, the newcomer
            // is turned away.
            const auto silent = oldestSilent();
            if (silent == open_.end()) {
              asio::error_code ignored;
              con->get_raw_socket().close(ignored);
              accept();
              return;
            }
            close(silent);
          }
          open_[key] = Accepted{con, next_order_++, false};
          open_count_.store(static_cast<int>(open_.size()));
          con->start();
          accept();
        },
        ec);
    if (ec) {
      accepting_ = false;
      con->terminate(ec);
    }
  }

  bool full() const { return static_cast<int>(open_.size()) >= max_connections_; }

  // The connection accepted first of those that have sent no request yet.
  std::map<const void*, Accepted>::iterator oldestSilent() {
    auto oldest = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (!it->second.asked && (oldest == open_.end() || it->second.order < oldest->second.order)) {
        oldest = it;
      }
    }
    return oldest;
  }

  // Ends a connection at once; its end, when it comes, finds it gone.
  void close(std::map<const void*, Accepted>::iterator it) {
    const ConnectionPtr con = it->second.con.lock();
    open_.erase(it);
    open_count_.store(static_cast<int>(open_.size()));
    asio::error_code ignored;
    if (con) con->get_raw_socket().close(ignored);
  }

  void markAsked(const void* key) {
    const auto it = open_.find(key);
    if (it != open_.end()) it->second.asked = true;
  }

  void onTerminated(const void* key) {
    if (open_.erase(key) == 0) return;
    open_count_.store(static_cast<int>(open_.size()));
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
    markAsked(con.get());
    const std::string& method = con->get_request().get_method();
    if (!fromOurPage(con, port_, false)) {
      con->set_status(websocketpp::http::status_code::forbidden);
      con->set_body("forbidden\n");
    } else if (method != "GET") {
      con->set_status(websocketpp::http::status_code::method_not_allowed);
      con->set_body("method not allowed\n");
    } else if (con->get_resource() == "/favicon.ico") {
      con->set_status(websocketpp::http::status_code::no_content);  // the page has none
    } else if (con->get_resource() != "/") {
      con->set_status(websocketpp::http::status_code::not_found);
      con->set_body("not found\n");
    } else {
      con->set_status(websocketpp::http::status_code::ok);
      con->append_header("Content-Type", "text/html; charset=utf-8");
      con->append_header("Cache-Control", "no-store");
      con->set_body(page_);
    }
    con->append_header("X-Content-Type-Options", "nosniff");
  }

  bool validate(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    markAsked(con.get());
    if (con->get_resource() != kLiveStreamPath || !fromOurPage(con, port_, true) ||
        closing_started_) {
      con->set_status(websocketpp::http::status_code::forbidden);
      return false;
    }
    return true;
  }

  void onOpen(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    const int page = feed_.join();
    page_of_[con.get()] = page;
    pages_[page] = con;
    pump();
  }

  void onGone(websocketpp::connection_hdl hdl) {
    const ConnectionPtr con = server_.get_con_from_hdl(hdl);
    const auto it = page_of_.find(con.get());
    if (it == page_of_.end()) return;
    feed_.leave(it->second);
    pages_.erase(it->second);
    page_of_.erase(it);
    checkClosed();
  }

  // Hands every page what it can take, drops the ones too far behind, and
  // after the game closes the pages once they have it all.
  void pump() {
    if (stopped_) return;
    bool owed = false;
    std::vector<std::pair<int, ConnectionPtr>> open;
    for (auto& [page, weak] : pages_) open.emplace_back(page, weak.lock());
    for (const auto& [page, con] : open) {
      if (!con || con->get_state() != websocketpp::session::state::open) continue;
      for (const LiveFeed::Record& record : feed_.take(page, con->get_buffered_amount())) {
        // A connection that failed says so to its fail handler.
        con->send(*record, websocketpp::frame::opcode::text);
      }
      owed = owed || !feed_.caughtUp(page) || con->get_buffered_amount() > 0;
    }
    for (const LiveFeed::Dropped& dropped : feed_.dropLagging()) {
      err_ << "arena: live view: page " << dropped.page + 1 << " dropped: " << dropped.why
           << std::endl;
      const auto it = pages_.find(dropped.page);
      if (it == pages_.end()) continue;
      const ConnectionPtr con = it->second.lock();
      page_of_.erase(con.get());
      pages_.erase(it);
      if (con) {
        websocketpp::lib::error_code ec;
        con->close(websocketpp::close::status::policy_violation,
                   "dropped: " + dropped.why.substr(0, 100), ec);
      }
    }
    if (feed_.finished() && !closing_started_ && (!owed || Clock::now() >= closing_deadline_)) {
      closePages();
      return;
    }
    if (owed && !pump_armed_) {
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
    closing_started_ = true;
    websocketpp::lib::error_code ec;
    if (server_.is_listening()) server_.stop_listening(ec);
    accept_timer_.cancel();
    for (auto& [page, weak] : pages_) {
      const ConnectionPtr con = weak.lock();
      if (con) con->close(websocketpp::close::status::normal, "the game is over", ec);
    }
    end_timer_.expires_after(kGraceToClose);
    end_timer_.async_wait([this, alive = std::weak_ptr<int>(alive_)](const asio::error_code& wait) {
      if (!wait && !alive.expired()) done();
    });
    checkClosed();
  }

  void checkClosed() {
    if (closing_started_ && open_.empty()) {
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
  std::ostream& err_;
  LiveFeed feed_;
  int max_connections_;
  Server server_;
  asio::steady_timer pump_timer_;
  asio::steady_timer accept_timer_;
  asio::steady_timer end_timer_;
  std::uint16_t port_ = 0;
  std::string page_;
  bool accepting_ = false;
  bool pump_armed_ = false;
  bool stopped_ = false;
  bool closing_started_ = false;
  Clock::time_point closing_deadline_;
  std::function<void()> done_;
  // Every connection accepted and not yet ended, by its address.
  std::map<const void*, Accepted> open_;
  std::uint64_t next_order_ = 0;
  std::atomic<int> open_count_{0};
  std::map<const void*, int> page_of_;  // the open pages' numbers in the feed
  std::map<int, std::weak_ptr<Server::connection_type>> pages_;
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

void LiveView::publish(const std::string& record) { impl_->publish(record); }

void LiveView::finish(const std::string& footer, std::function<void()> done) {
  impl_->finish(footer, std::move(done));
}

void LiveView::stop() { impl_->stop(); }

int LiveView::openConnections() const { return impl_->openConnections(); }

int LiveView::pages() const { return impl_->pages(); }

}  // namespace arena
