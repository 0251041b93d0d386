#include "arena/server/play_network.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace arena {
namespace {

// What the fake entry of a network of its own answers, and how often it was
// asked: the process itself never leaves the test's network.
OwnNetwork answer = OwnNetwork::ENTERED;
int entries = 0;

OwnNetwork fakeEntry(std::string* why) {
  ++entries;
  if (answer != OwnNetwork::ENTERED) *why = "no network of its own (Operation not permitted)";
  return answer;
}

Options parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "arena");
  Options options;
  std::string error;
  EXPECT_TRUE(parseOptions(static_cast<int>(args.size()), args.data(), &options, &error)) << error;
  return options;
}

TEST(PlayNetworkTest, ANetworkOfItsOwnWhenEveryPlayerIsABotAndTheMachinesWhenAsked) {
  const std::string own =
      "network: the arena's own, which only its bots can join (--network machine for the "
      "machine's)\n";
  const std::string anyone = ": anything on the machine can join it\n";
  const struct {
    std::vector<const char*> flags;
    OwnNetwork answer;
    int entries;  // of a network of its own asked for
    std::string line;
  } cases[] = {
      {{"--bot", "a", "--bot", "b"}, OwnNetwork::ENTERED, 1, own},
      {{"--bot", "a", "--network", "own", "--host", "127.0.0.2"}, OwnNetwork::ENTERED, 1, own},
      {{"--bot", "a", "--wait", "1"}, OwnNetwork::ENTERED, 0,
       "network: the machine's, for --wait 1" + anyone},
      {{"--bot", "a", "--live", "0"}, OwnNetwork::ENTERED, 0,
       "network: the machine's, for --live (its page is for the machine's browser)" + anyone},
      {{"--bot", "a", "--network", "machine"}, OwnNetwork::ENTERED, 0,
       "network: the machine's, for --network machine" + anyone},
      // Only the loopback device is up in a network of its own.
      {{"--bot", "a", "--host", "0.0.0.0"}, OwnNetwork::ENTERED, 0,
       "network: the machine's, for --host 0.0.0.0" + anyone},
      {{"--bot", "a"}, OwnNetwork::REFUSED, 1,
       "network: the machine's, as no network of its own (Operation not permitted)" + anyone},
      {{}, OwnNetwork::ENTERED, 0, ""},  // no players: no game, and no network to tell of
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    answer = c.answer;
    entries = 0;
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(enterPlayNetwork(parsed(c.flags), out, &error, fakeEntry)) << error;
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(out.str(), c.line);
  }
}

// No game where the arena was asked for a network of its own and has none,
// nor in one it entered and cannot use.
TEST(PlayNetworkTest, NoGameWithoutTheNetworkAskedFor) {
  const struct {
    std::vector<const char*> flags;
    OwnNetwork answer;
  } cases[] = {
      {{"--bot", "a", "--network", "own"}, OwnNetwork::REFUSED},
      {{"--bot", "a"}, OwnNetwork::FAILED},
      {{"--bot", "a", "--network", "own"}, OwnNetwork::FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.size());
    answer = c.answer;
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(enterPlayNetwork(parsed(c.flags), out, &error, fakeEntry));
    EXPECT_EQ(error,
              "cannot play in a network of its own: no network of its own (Operation not "
              "permitted)");
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace arena
