// One player's link over a real loopback connection, driven by polling the
// io_context from the test.

#include "arena/server/player_link.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "arena/game/protocol.h"

namespace arena {
namespace {

using asio::ip::tcp;

class Recorder : public PlayerLink::Listener {
 public:
  void onLine(PlayerLink&, const std::string& line) override { lines.push_back(line); }
  void onLeave(PlayerLink&, const std::string& why) override { left.push_back(why); }
  std::vector<std::string> lines;
  std::vector<std::string> left;
};

// A link on the server's side of a loopback connection, and the client's
// socket at the other end.
class LinkFixture : public ::testing::Test {
 protected:
  void connect(std::size_t backlog_limit, int client_receive_buffer = 0) {
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    if (client_receive_buffer > 0) {
      client_.open(tcp::v4());
      client_.set_option(asio::socket_base::receive_buffer_size(client_receive_buffer));
    }
    client_.connect(acceptor.local_endpoint());
    tcp::socket server(io_);
    acceptor.accept(server);
    link_ = std::make_shared<PlayerLink>(1, std::move(server), backlog_limit, &recorder_);
    link_->start();
  }

  // Runs the handlers until `done` or a bounded number of rounds.
  template <typename Done>
  void runUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(5));
    }
  }

  void clientSends(const std::string& bytes) { asio::write(client_, asio::buffer(bytes)); }

  // Everything the client can read until the server closes the connection.
  std::string clientReadsAll() {
    std::string all;
    asio::error_code ec;
    char buffer[65536];
    for (;;) {
      const std::size_t n = client_.read_some(asio::buffer(buffer), ec);
      if (ec) break;
      all.append(buffer, n);
    }
    return all;
  }

  asio::io_context io_;
  tcp::socket client_{io_};
  Recorder recorder_;
  std::shared_ptr<PlayerLink> link_;
};

TEST_F(LinkFixture, LinesComeWithoutTheirLineEnds) {
  connect(1 << 20);
  clientSends("GET_STATE\nWIND 3 -4\r\n\r\nNAME a\rb\n");
  runUntil([&] { return recorder_.lines.size() >= 4; });
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"GET_STATE", "WIND 3 -4", "", "NAME a\rb"}));
  EXPECT_TRUE(recorder_.left.empty());
}

TEST_F(LinkFixture, ALineOfMoreThan256CharactersDropsThePlayer) {
  struct Case {
    std::size_t length;
    const char* end;
    bool dropped;
  };
  const Case cases[] = {
      {256, "\n", false}, {256, "\r\n", false},  // the carriage return is the line's end, not in it
      {257, "\n", true},  {257, "\r\n", true},  {4000, "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.end[0] == '\r' ? " CR LF" : " LF"));
    if (link_) link_->close();
    client_ = tcp::socket(io_);
    recorder_ = Recorder();
    connect(1 << 20);
    clientSends(std::string(c.length, 'x') + c.end + "GET_STATE\n");
    runUntil([&] { return !recorder_.left.empty() || recorder_.lines.size() >= 2; });
    if (c.dropped) {
      EXPECT_TRUE(recorder_.lines.empty());
      EXPECT_EQ(recorder_.left, (std::vector<std::string>{"sent a line longer than 256"}));
      runUntil([&] { return !link_->open(); });
      EXPECT_EQ(clientReadsAll(), "ERROR line too long\n");
    } else {
      ASSERT_EQ(recorder_.lines.size(), 2u);
      EXPECT_EQ(recorder_.lines[0].size(), c.length);
      EXPECT_TRUE(recorder_.left.empty());
    }
  }
}

TEST_F(LinkFixture, TheBacklogCountsWhatTheSystemHolds) {
  // A client that never reads: the system's buffers fill first, then the
  // link's queue. The limit holds for both together.
  constexpr std::size_t kLimit = 256 << 10;
  connect(kLimit, 16 << 10);
  const std::string chunk(4096, 's');
  std::size_t accepted = 0;
  for (int i = 0; i < 10000 && link_->send(chunk); ++i) {
    accepted += chunk.size();
    io_.restart();
    io_.poll();
  }
  EXPECT_FALSE(link_->open());
  EXPECT_EQ(recorder_.left, (std::vector<std::string>{"does not read what it is sent"}));
  // Beyond the limit by at most what the systems hold that the link cannot
  // count: the client's receive buffer, and where the arena's own system
  // does not say what it holds (Windows), the send buffer it is bounded to.
  // Either may be twice what was asked for. Counted by neither, the system
  // here would take megabytes more.
  EXPECT_LE(accepted, kLimit + (192 << 10));
  EXPECT_GE(accepted + chunk.size(), kLimit - (64 << 10)) << "dropped long before the limit";
  // What the client got before the close is at most what was accepted.
  EXPECT_LE(clientReadsAll().size(), accepted);
}

TEST_F(LinkFixture, WhatIsQueuedGoesOutBeforeTheCloseAfterSending) {
  connect(1 << 20);
  link_->send(std::string("BEGIN"));
  auto body = std::make_shared<const std::string>(std::string(100000, 'b') + "END\n");
  link_->send(SplitText{"HEAD ", body});
  link_->closeAfterSending();
  clientSends("GET_STATE\n");
  runUntil([&] { return !link_->open(); });
  EXPECT_FALSE(link_->open());
  EXPECT_EQ(clientReadsAll(), "BEGINHEAD " + *body);
  EXPECT_TRUE(recorder_.lines.empty()) << "a closing link reads no more";
}

TEST_F(LinkFixture, TheClientLeavingIsReportedOnce) {
  connect(1 << 20);
  clientSends("GET_ST");
  client_.close();
  runUntil([&] { return !recorder_.left.empty(); });
  EXPECT_EQ(recorder_.left, (std::vector<std::string>{"disconnected"}));
  EXPECT_TRUE(recorder_.lines.empty());
  EXPECT_FALSE(link_->send(std::string("late\n")));
  EXPECT_EQ(recorder_.left.size(), 1u);
}

}  // namespace
}  // namespace arena
