// The live view over loopback: its pages, what they are sent, and the
// clients that do not read or come in floods.

#include "arena/live/live_view.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "arena/replay/replay_reader.h"
#include "arena/server/arena_server.h"
#include "testing/line_client.h"
#include "testing/running_arena.h"

namespace arena {
namespace {

using kelvanor::testing_support::LineClient;
using kelvanor::testing_support::RunningArena;
using WsClient = websocketpp::client<websocketpp::config::asio_client>;

constexpr std::chrono::milliseconds kTimeOut{10000};

// A page of the live view: a WebSocket client on a thread of its own that
// keeps every message and how the stream was closed.
class LivePage {
 public:
  explicit LivePage(std::uint16_t port, const std::string& origin_host = "127.0.0.1") {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    client_.set_message_handler([this](websocketpp::connection_hdl, WsClient::message_ptr m) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(m->get_payload());
    });
    auto ended = [this](websocketpp::connection_hdl hdl) {
      const WsClient::connection_ptr con = client_.get_con_from_hdl(hdl);
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      close_code_ = con->get_remote_close_code();
      close_reason_ = con->get_remote_close_reason();
    };
    client_.set_close_handler(ended);
    client_.set_fail_handler(ended);
    websocketpp::lib::error_code ec;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const WsClient::connection_ptr con = client_.get_connection("ws://" + address + "/live", ec);
    EXPECT_FALSE(ec) << ec.message();
    if (ec) return;
    con->append_header("Origin", "http://" + origin_host + ":" + std::to_string(port));
    client_.connect(con);
    thread_ = std::thread([this] { client_.run(); });
  }
  ~LivePage() {
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // The messages, each parsed as a record.
  std::vector<nlohmann::json> records() {
    std::vector<nlohmann::json> parsed;
    for (const std::string& message : messages()) {
      parsed.push_back(nlohmann::json::parse(message, nullptr, false));
    }
    return parsed;
  }
  // Waits until the stream is closed; false at the time-out.
  bool waitForClose() {
    for (auto end = std::chrono::steady_clock::now() + kTimeOut;
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until at least `count` messages are in; false at the time-out.
  bool waitForMessages(std::size_t count) {
    for (auto end = std::chrono::steady_clock::now() + kTimeOut;
         std::chrono::steady_clock::now() < end;) {
      if (messages().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int closeCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return close_code_;
  }
  std::string closeReason() {
    std::lock_guard<std::mutex> lock(mutex_);
    return close_reason_;
  }

 private:
  WsClient client_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
  bool closed_ = false;
  int close_code_ = 0;
  std::string close_reason_;
};

std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "live-" + name;
  std::filesystem::remove_all(path);
  return path;
}

// A realtime game of one player started by hand, with the live view on a
// free port.
Options liveOptions(const std::string& name, int ticks) {
  Options options;
  options.has_seed = true;
  options.seed = 9;
  options.port = 0;
  options.live_port = 0;
  options.clock = ClockMode::REALTIME;
  options.rate = 50;
  options.wait = 1;
  options.ticks = ticks;
  options.rainclouds = 5;
  options.join_timeout_ms = 5000;
  options.out = freshFolder(name);
  return options;
}

// The arena on a thread of its own, its game's one player joined and idle.
class LiveArena : public RunningArena {
 public:
  using RunningArena::RunningArena;
  // The game ends before its player goes.
  ~LiveArena() { finish(); }

  // The player joins: the game starts.
  void play() {
    player_ = std::make_unique<LineClient>(port(), kTimeOut);
    ASSERT_TRUE(player_->connected());
    player_->send("NAME idle\n");
    EXPECT_EQ(player_->readLine(), "WELCOME idle\n");
  }

 private:
  std::unique_ptr<LineClient> player_;
};

// A live view alone, serving on a thread of its own until it goes.
class ServingView {
 public:
  explicit ServingView(int max_connections = kMaxLiveConnections)
      : view_(io_, err_, LiveLimits{}, max_connections) {
    std::string error;
    listening_ = view_.listen(0, &error);
    EXPECT_TRUE(listening_) << error;
    thread_ = std::thread([this] {
      auto work = asio::make_work_guard(io_);
      io_.run();
    });
  }
  ~ServingView() {
    asio::post(io_, [this] {
      view_.stop();
      io_.stop();
    });
    thread_.join();
  }

  bool listening() const { return listening_; }
  LiveView& view() { return view_; }
  std::uint16_t port() const { return view_.port(); }
  // Waits for the view to count a page, then publishes `record` to it.
  void publishOnceAPageIsOpen(const std::string& record) {
    for (auto end = std::chrono::steady_clock::now() + kTimeOut;
         view_.pages() == 0 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    asio::post(io_, [this, record] { view_.publish(record); });
  }

 private:
  asio::io_context io_;
  std::ostringstream err_;
  LiveView view_;
  bool listening_ = false;
  std::thread thread_;
};

TEST(LiveViewTest, PagesEarlyAndLateAreSentTheReplaysOwnRecords) {
  LiveArena arena(liveOptions("pages", 60));
  LivePage early(arena.livePort());
  arena.play();
  ASSERT_TRUE(early.waitForMessages(12));  // the header and ticks 0 to 10
  {
    // A page that goes in the middle of the game, without a word.
    LivePage leaving(arena.livePort());
    ASSERT_TRUE(leaving.waitForMessages(12));
  }
  LivePage late(arena.livePort());
  ASSERT_EQ(arena.finish(), 0) << arena.errors();
  const std::vector<nlohmann::json> records = arena.replay();
  ASSERT_GT(records.size(), 60u);
  for (LivePage* page : {&early, &late}) {
    ASSERT_TRUE(page->waitForClose());
    EXPECT_TRUE(page->records() == records) << "the stream is not the replay's records";
    EXPECT_EQ(page->closeCode(), 1000);
    EXPECT_EQ(page->closeReason(), "the game is over");
  }
  EXPECT_EQ(arena.errors(), "");
}

// A port that nothing listens on now, for a bot to be told before the
// arena listens there.
std::uint16_t unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(LiveViewTest, ABotsLinesComeBetweenTheTicksAsTheyArrive) {
  Options options = liveOptions("lines", 20);
  options.clock = ClockMode::LOCKSTEP;
  options.wait = 0;
  options.port = unusedPort();
  // Says a line before it joins, then draws a point at each of its first
  // five states; in lockstep the world waits for its next request.
  options.bots = {
      "bash -c 'echo before; exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(options.port) +
      "; echo NAME talker >&3; i=0; while echo GET_STATE >&3; do"
      " while read -r l <&3; do case $l in END_STATE*) break;; GAME_OVER*) exit;; esac;"
      " done; i=$((i+1)); [ $i -le 5 ] && echo \"@draw point $i $i\"; sleep 0.05; done'"};
  RunningArena arena(options);
  LivePage page(arena.livePort());
  ASSERT_EQ(arena.finish(), 0) << arena.errors();
  ASSERT_TRUE(page.waitForClose());

  // Beside the output records, the stream is the replay's records.
  std::vector<nlohmann::json> others;
  std::vector<std::string> streamed;
  int last_tick = -1;
  bool ticks_after_a_drawing = false;
  for (const nlohmann::json& record : page.records()) {
    if (record.value("type", "") != "output") {
      others.push_back(record);
      if (record.value("type", "") == "tick") {
        last_tick = record["tick"].get<int>();
        ticks_after_a_drawing = ticks_after_a_drawing || streamed.size() > 1;
      }
      continue;
    }
    // Each at the tick of the state it answers, just after that tick's record.
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(record["player"], 0);
    EXPECT_EQ(record["tick"].get<int>(), last_tick);
    for (const auto& line : record["lines"]) streamed.push_back(line.get<std::string>());
  }
  EXPECT_TRUE(others == arena.replay()) << "the stream is not the replay's records";
  EXPECT_TRUE(ticks_after_a_drawing) << "the drawings came only at the end";
  const std::vector<std::string> said = {"before",          "@draw point 1 1", "@draw point 2 2",
                                         "@draw point 3 3", "@draw point 4 4", "@draw point 5 5"};
  EXPECT_EQ(streamed, said);

  // The lines of the replay's bots' member, those the file keeps.
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(arena.replayPathForTest(), &error)) << error;
  std::vector<std::string> kept;
  for (std::size_t i = 1; i < reader.bots().size(); ++i) {
    for (const auto& line : reader.bots()[i]["lines"]) kept.push_back(line.get<std::string>());
  }
  EXPECT_EQ(kept, said);
}

// Opens a connection to the live view that asks for the stream and never
// reads; its receive buffer is as small as the system allows.
int stalledPage(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string request = "GET /live HTTP/1.1\r\nHost: " + host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\nOrigin: http://" +
                              host + "\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  return fd;
}

// True once the peer has closed `fd` (what came before is read and let go).
bool closedByPeer(int fd) {
  timeval wait{};
  wait.tv_sec = 10;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;
  }
}

TEST(LiveViewTest, AStalledPageIsDroppedAndTheGameAndTheOtherPagesGoOn) {
  // Ticks of about 200 kB each: the stalled page's queue and the system's
  // buffers fill within a few dozen.
  Options options = liveOptions("stalled", 150);
  options.rate = 100;
  options.rainclouds = 2000;
  options.width = 4000;
  options.height = 4000;
  LiveArena arena(options);
  const int stalled = stalledPage(arena.livePort());
  LivePage reading(arena.livePort());
  arena.play();
  ASSERT_EQ(arena.finish(), 0) << arena.errors();
  const std::vector<nlohmann::json> records = arena.replay();
  ASSERT_EQ(records.size(), 153u);  // the header, ticks 0 to 150 and the footer: no tick lost
  EXPECT_NE(arena.errors().find("arena: live view: page 1 dropped: "), std::string::npos)
      << arena.errors();
  EXPECT_NE(arena.errors().find("bytes behind the game (the limit is "), std::string::npos);
  ASSERT_TRUE(reading.waitForClose());
  EXPECT_TRUE(reading.records() == records) << "the stream is not the replay's records";
  EXPECT_TRUE(closedByPeer(stalled));
  ::close(stalled);
}

TEST(LiveViewTest, AFloodOfConnectionsIsCappedAndPagesAreServedAfterIt) {
  ServingView serving(8);
  ASSERT_TRUE(serving.listening());
  LiveView& view = serving.view();
  std::vector<std::unique_ptr<LineClient>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<LineClient>(serving.port(), kTimeOut));
    ASSERT_TRUE(flood.back()->connected());
  }
  int most = 0;
  for (int i = 0; i < 50; ++i) {
    most = std::max(most, view.openConnections());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(most, 8);
  flood.clear();
  for (auto end = std::chrono::steady_clock::now() + kTimeOut;
       view.openConnections() > 0 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(view.openConnections(), 0);
  LivePage page(serving.port());
  serving.publishOnceAPageIsOpen("{\"type\":\"header\"}");
  EXPECT_TRUE(page.waitForMessages(1));
  EXPECT_EQ(page.messages(), std::vector<std::string>{"{\"type\":\"header\"}"});
}

TEST(LiveViewTest, ConnectionsThatSayNothingCannotKeepAPageOut) {
  ServingView serving(4);
  ASSERT_TRUE(serving.listening());
  // Far more than the view's places, held open without a byte sent for as
  // long as the test lasts.
  std::vector<std::unique_ptr<LineClient>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<LineClient>(serving.port(), kTimeOut));
    ASSERT_TRUE(silent.back()->connected());
  }
  const std::string host = "127.0.0.1:" + std::to_string(serving.port());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    LineClient client(serving.port(), kTimeOut);
    ASSERT_TRUE(client.connected());
    client.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(client.readLine(), "HTTP/1.1 200 OK\r\n");
  }
  LivePage page(serving.port());
  serving.publishOnceAPageIsOpen("{\"type\":\"header\"}");
  EXPECT_TRUE(page.waitForMessages(1));
  EXPECT_LE(serving.view().openConnections(), 4);
}

TEST(LiveViewTest, ServesItsPageOnlyToItselfAndRefusesOtherSites) {
  asio::io_context io;
  std::ostringstream err;
  LiveView view(io, err, LiveLimits{});
  std::string error;
  ASSERT_TRUE(view.listen(0, &error)) << error;
  std::thread thread([&io] {
    auto work = asio::make_work_guard(io);
    io.run();
  });
  const std::string host = "127.0.0.1:" + std::to_string(view.port());
  const std::string upgrade =
      "Upgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  struct Case {
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(view.port()) + "\r\n\r\n",
       "HTTP/1.1 200 OK\r\n"},
      // A name of another site pointed at 127.0.0.1.
      {"GET / HTTP/1.1\r\nHost: example.org:" + std::to_string(view.port()) + "\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n"},
      {"GET /replay.jsonl HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"POST / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n"},
      {"GET /live HTTP/1.1\r\nHost: " + host + "\r\n" + upgrade + "Origin: http://" + host +
           "\r\n\r\n",
       "HTTP/1.1 101 Switching Protocols\r\n"},
      // The stream to a page of another site.
      {"GET /live HTTP/1.1\r\nHost: " + host + "\r\n" + upgrade +
           "Origin: http://example.org\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n"},
      {"GET /other HTTP/1.1\r\nHost: " + host + "\r\n" + upgrade + "Origin: http://" + host +
           "\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    LineClient client(view.port(), kTimeOut);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    EXPECT_EQ(client.readLine(), c.status);
  }
  LineClient client(view.port(), kTimeOut);
  client.send(cases[0].request);
  const std::string page = client.readThrough("</html>\n");
  EXPECT_NE(page.find("const LIVE_STREAM = \"/live\";"), std::string::npos);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // Once told the replay's path, the pages opened after name it, absolute,
  // beside the arena's folder.
  std::promise<void> told;
  asio::post(io, [&view, &told] {
    view.setReplayPath("runs/seed-3/replay-3.jsonl.gz");
    told.set_value();
  });
  told.get_future().wait();
  LineClient later(view.port(), kTimeOut);
  later.send(cases[0].request);
  const std::string folder = std::filesystem::current_path().string();
  const nlohmann::json place = {{"folder", folder}, {"replay", folder + "/runs/seed-3/replay-3.jsonl.gz"}};
  EXPECT_NE(later.readThrough("</html>\n").find("const LIVE_PLACE = " + place.dump() + ";"), std::string::npos);
  asio::post(io, [&view, &io] {
    view.stop();
    io.stop();
  });
  thread.join();
}

TEST(LiveViewTest, APortInUseIsToldBeforeTheGame) {
  asio::io_context io;
  std::ostringstream err;
  LiveView first(io, err, LiveLimits{});
  std::string error;
  ASSERT_TRUE(first.listen(0, &error)) << error;
  Options options = liveOptions("in-use", 5);
  options.live_port = first.port();
  ArenaServer server(options, std::cout, err);
  ASSERT_TRUE(server.listen(&error)) << error;
  EXPECT_FALSE(server.listenLive(&error));
  EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                       " for --live: the port is in use");
}

}  // namespace
}  // namespace arena
