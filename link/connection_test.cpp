/*
 * Runs Connection against the in-memory socket layer: a MemoryScript sets the incoming bytes and
 * the steps that fail, and memoryRecord() tells which calls were made and what was sent. Each test
 * hands over its script before it uses the Connection, through connectToScript() or
 * resetMemoryLayer(). The record is reached through a free function and can still be read once the
 * Connection is destroyed, which the tests of closing and stopping rely on.
 */
#include "link/connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/socket_layer_memory.h"
#include "testing/memory_link.h"

namespace kelvanor {
namespace {

using net::memoryRecord;
using net::MemoryScript;
using net::resetMemoryLayer;
using testing_support::connectToScript;

MemoryScript serving(const std::string& incoming) {
  MemoryScript script;
  script.incoming = incoming;
  return script;
}

// What one readLine() call must give. consumed runs on from the start of the stream: the two lines
// of "A\nB\n" give 2 and then 4.
struct Read {
  std::string line;
  bool connected;        // isConnected() after the call
  std::size_t consumed;  // bytes taken from the stream by then
};

TEST(ReadLineTest, FollowsTheFirstByteAndLengthRules) {
  struct Case {
    const char* name;
    std::string incoming;
    std::vector<Read> reads;
  };
  // One line that just fits the limit, one that is a single byte over, and one that leaves 44
  // characters for the next read. The b is the byte that gets dropped.
  const std::string s255(255, 'a');
  const std::string s256 = s255 + 'b';
  const std::string s300 = s255 + 'b' + std::string(44, 'c');
  // Some literals are split after a hex escape, which would otherwise take the following a as
  // another hex digit. The string with a NUL inside needs its length of 8, or it would end after
  // "ab".
  const Case cases[] = {
      {"header", "BEGIN_STATE 12\n", {{"BEGIN_STATE 12", true, 15}}},
      {"carriage return stays", "END_STATE\r\n", {{"END_STATE\r", true, 11}}},
      {"two lines", "A\nB\n", {{"A", true, 2}, {"B", true, 4}}},
      {"empty line marks the link lost",
       "\nX\nY\n",
       {{"", false, 1}, {"", false, 2}, {"", false, 3}, {"", false, 4}}},
      {"first byte { ", "{a\n", {{"", false, 1}}},
      {"first byte ~", "~a\n", {{"", false, 1}}},
      {"first byte 0x1F",
       "\x1f"
       "a\n",
       {{"", false, 1}}},
      {"first byte 0x7F",
       "\x7f"
       "a\n",
       {{"", false, 1}}},
      {"first byte 0x80",
       "\x80"
       "a\n",
       {{"", false, 1}}},
      {"first byte 0xFF",
       "\xff"
       "a\n",
       {{"", false, 1}}},
      {"first byte space", " a\n", {{" a", true, 3}}},
      {"first byte z", "z\n", {{"z", true, 2}}},
      {"first byte digit", "7\n", {{"7", true, 2}}},
      {"later bytes are not tested", "a{~\x01\xff\n", {{"a{~\x01\xff", true, 6}}},
      {"NUL inside a line ends the copy",
       std::string("ab\0cd\nE\n", 8),
       {{"ab", true, 6}, {"E", true, 8}}},
      {"255 characters", s255 + "\nE\n", {{s255, true, 256}, {"E", true, 258}}},
      {"256 characters", s256 + "\nE\n", {{s255, true, 256}, {"", false, 257}}},
      {"300 characters", s300 + "\n", {{s255, true, 256}, {std::string(44, 'c'), true, 301}}},
      {"256th character dropped even when a delimiter",
       s255 + "\n\nE\n",
       {{s255, true, 256}, {"", false, 257}}},
      {"close in the middle of a line", "PART", {{"PART", true, 4}, {"", false, 4}}},
      {"close at once", "", {{"", false, 0}, {"", false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connectToScript(serving(c.incoming));
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE(i);
      OwnedText line = connection->readLine('\n');
      EXPECT_EQ(std::string(line.get()), c.reads[i].line);
      EXPECT_EQ(connection->isConnected(), c.reads[i].connected);
      // Shows that nothing is read ahead and that dropped bytes are taken from the stream, which
      // the returned text alone can't tell.
      EXPECT_EQ(memoryRecord().delivered, c.reads[i].consumed);
    }
  }
}

TEST(ReadLineTest, FailedReceiveEndsTheLineLikeAClose) {
  MemoryScript script = serving("PART");
  script.endResult = -1;
  auto connection = connectToScript(script);
  EXPECT_STREQ(connection->readLine('\n').get(), "PART");
  // Only the first byte of a line can mark the link lost, so the failure after "PART" shows in the
  // next call.
  EXPECT_TRUE(connection->isConnected());
  EXPECT_STREQ(connection->readLine('\n').get(), "");
  EXPECT_FALSE(connection->isConnected());
}

// The first call takes the line feed and loses the link. The next three take a, b and c, valid
// first bytes that don't bring it back, and the fifth still makes one receive at the end of the
// stream.
TEST(ReadLineTest, LostLinkTakesOneByteEachCall) {
  auto connection = connectToScript(serving("\nabc"));
  const int before = memoryRecord().receiveCalls;
  for (int call = 1; call <= 5; ++call) {
    EXPECT_STREQ(connection->readLine('\n').get(), "");
    EXPECT_EQ(memoryRecord().receiveCalls, before + call);
  }
}

TEST(ConnectionTest, ConnectsToTheServerPortAndSaysSo) {
  resetMemoryLayer(serving(""));
  // Capturing has to start before the constructor, which prints the message.
  testing::internal::CaptureStdout();
  {
    Connection connection("localhost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket connected\n");
    EXPECT_TRUE(connection.isConnected());
  }
  // The inner block has ended the Connection by now, so the destructor's "close" and "stop" are in
  // the list, in that order.
  const std::vector<std::string> expected = {
      "start", "resolve localhost", "socket", "connect 127.0.0.1:1986", "close", "stop"};
  EXPECT_EQ(memoryRecord().events, expected);
}

// The events show how far each attempt got: "close" appears only where a socket had been opened,
// while "stop" appears once in every case.
TEST(ConnectionTest, FailedConnectStepIsReportedAndReleasedOnce) {
  struct Case {
    const char* name;
    MemoryScript script;
    const char* output;
    std::vector<std::string> events;
  };
  MemoryScript no_host;
  no_host.resolveFails = true;
  no_host.resolveError = -2;
  MemoryScript no_socket;
  no_socket.socketFails = true;
  no_socket.socketError = 24;
  MemoryScript refused;
  refused.connectFails = true;
  refused.connectError = 10061;
  const Case cases[] = {
      {"host",
       no_host,
       "\nCall to gethostbyname() returned error -2!",
       {"start", "resolve localhost", "stop"}},
      {"socket",
       no_socket,
       "\nCall to socket() returned error 24!",
       {"start", "resolve localhost", "socket", "stop"}},
      {"connect",
       refused,
       "\nCall to connect() returned error 10061!",
       {"start", "resolve localhost", "socket", "connect 127.0.0.1:1986", "close", "stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryScript script = c.script;
    // There is a line ready to be read, so the empty results and the receive count of 0 come from
    // the failed connect and not from an empty stream.
    script.incoming = "START\n";
    resetMemoryLayer(script);
    testing::internal::CaptureStdout();
    {
      Connection connection("localhost");
      EXPECT_FALSE(connection.isConnected());
      connection.sendText("NAME kelvanor\n");
      EXPECT_STREQ(connection.readLine('\n').get(), "");
      EXPECT_STREQ(connection.readLine('\n').get(), "");
    }
    // Read after the destructor has run, so it also proves that sending, reading and closing print
    // nothing more.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(memoryRecord().events, c.events);
    EXPECT_EQ(memoryRecord().sendCalls, 0);
    EXPECT_EQ(memoryRecord().receiveCalls, 0);
  }
}

TEST(SendTextTest, SendsTheRestOfAPartialSend) {
  MemoryScript script;
  script.sendChunk = 3;
  auto connection = connectToScript(script);
  connection->sendText("GET_STATE\n");
  EXPECT_EQ(memoryRecord().sent, "GET_STATE\n");
  // Ten bytes in chunks of 3 take four calls: 3, 3, 3 and 1.
  EXPECT_EQ(memoryRecord().sendCalls, 4);
}

TEST(SendTextTest, FailedSendIsDroppedAfterOneCall) {
  MemoryScript script;
  script.sendFails = true;
  auto connection = connectToScript(script);
  connection->sendText("GET_STATE\n");
  // A second call would mean that the failed send was tried again.
  EXPECT_EQ(memoryRecord().sendCalls, 1);
  EXPECT_EQ(memoryRecord().sent, "");
}

TEST(SendTextTest, LostLinkStillSends) {
  auto connection = connectToScript(serving("\n"));
  connection->readLine('\n');
  // Without a lost link the check below would prove nothing, so the test stops here.
  ASSERT_FALSE(connection->isConnected());
  connection->sendText("GET_STATE\n");
  EXPECT_EQ(memoryRecord().sent, "GET_STATE\n");
}

}  // namespace
}  // namespace kelvanor
