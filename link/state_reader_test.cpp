/*
 * Tests readState from end to end over the in-memory socket layer: a script supplies the server's
 * bytes, and the layer's record shows what was sent and how far the stream was read. A table of
 * replies, well formed, malformed and cut short, goes through expectOutcome, which compares the
 * own cloud, the list, the state numbers and the unread rest. Two further tests cover the order of
 * clouds with equal vapour and a link that never connected. The script has to be filled in before
 * connectToScript receives it.
 */
#include "link/state_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/socket_layer_memory.h"
#include "testing/clouds.h"
#include "testing/memory_link.h"

namespace kelvanor {
namespace {

using net::memoryRecord;
using net::MemoryScript;
using testing_support::makeCloud;
using testing_support::vapoursOf;

// Cloud lines count from 0, so "YOU 1" picks the line with vapour 20 as the own cloud, and 30 and
// 50 go to the list.
const std::string kSixLines =
    "BEGIN_STATE 12\r\nYOU 1\r\nTHUNDERSTORM 10 10 0 0 50\r\nRAINCLOUD 0 0 1 1 20\r\n"
    "RAINCLOUD 5 5 0 0 30\r\nEND_STATE\r\n";

struct Outcome {
  bool own;                 // whether an own cloud comes back
  // Compared only when an own cloud comes back; rows without one put 0 here.
  float own_vapour;         // its vapour
  std::vector<float> list;  // the list's vapours afterwards, front to back
  std::int32_t state;       // stateNumber afterwards
  std::int32_t previous;    // previousStateNumber afterwards
  std::string unread;       // what is left in the stream
};

// Reads one state from `incoming` into a list whose state number was 5 and
// that held one cloud from the turn before.
void expectOutcome(const std::string& incoming, const Outcome& expected) {
  MemoryScript script;
  script.incoming = incoming;
  auto connection = testing_support::connectToScript(script);
  CloudList list;
  // Gives the list a past. A reply with a good header moves 5 to the previous number, while one
  // refused at its header leaves 5 current and 0 previous.
  list.setStateNumber(5);
  // The leftover cloud appears in no expected list, so a reader that failed to clear the list
  // would fail every row, even those refused at the header.
  list.insertByVapour(makeCloud("0 0 0 0 999"));

  std::unique_ptr<Cloud> own = readState(*connection, list);

  EXPECT_EQ(memoryRecord().sent, "GET_STATE\n");
  // A failed ASSERT leaves only this helper; the caller's loop still runs the remaining rows.
  ASSERT_EQ(own != nullptr, expected.own);
  if (own) {
    EXPECT_EQ(own->getVapour(), expected.own_vapour);
    // The own cloud must be linked into no list, since the caller alone owns it.
    EXPECT_EQ(own->getNext(), nullptr);
    EXPECT_EQ(own->getScore(), -1);
  }
  EXPECT_EQ(vapoursOf(list), expected.list);
  EXPECT_EQ(list.getCount(), static_cast<std::int32_t>(expected.list.size()));
  EXPECT_EQ(list.getStateNumber(), expected.state);
  EXPECT_EQ(list.getPreviousStateNumber(), expected.previous);
  // The layer hands out single bytes, so `delivered` is exactly how far the reader got. "NEXT\n"
  // left over in the first row shows that nothing past the end line was consumed.
  EXPECT_EQ(incoming.substr(memoryRecord().delivered), expected.unread);
}

TEST(ReadStateTest, EachOutcome) {
  struct Case {
    const char* name;
    std::string incoming;
    Outcome expected;
  };
  // Carriage returns decide several rows. A bare "END_STATE" doesn't match the end line, so it is
  // taken for an unknown kind: the result is null, the own cloud already read is dropped, and the
  // list keeps 30 and 50. "THUNDERSTORM\r" fails likewise because the \r becomes part of the word,
  // whereas "THUNDERSTORM" alone is accepted and its numbers read as zeros. With "YOU 9" and two
  // clouds before "HAIL", both clouds stay in the list, in ascending order.
  const Case cases[] = {
      {"six lines", kSixLines + "NEXT\n", {true, 20, {30, 50}, 12, 5, "NEXT\n"}},
      {"own cloud alone",
       "BEGIN_STATE 3\r\nYOU 0\r\nRAINCLOUD 1 1 0 0 7\r\nEND_STATE\r\n",
       {true, 7, {}, 3, 5, ""}},
      {"end line without its carriage return",
       "BEGIN_STATE 12\nYOU 1\nTHUNDERSTORM 10 10 0 0 50\nRAINCLOUD 0 0 1 1 20\n"
       "RAINCLOUD 5 5 0 0 30\nEND_STATE\nNEXT\n",
       {false, 0, {30, 50}, 12, 5, "NEXT\n"}},
      {"header word then carriage return",
       "BEGIN_STATE\r\nYOU 0\r\n",
       {false, 0, {}, 5, 0, "YOU 0\r\n"}},
      {"header word alone reads state 0",
       "BEGIN_STATE\nYOU 0\nTHUNDERSTORM 1 2 3 4 9\nEND_STATE\r\n",
       {true, 9, {}, 0, 5, ""}},
      {"header in lower case", "begin_state 12\r\nYOU 0\r\n", {false, 0, {}, 5, 0, "YOU 0\r\n"}},
      {"header missing its number",
       "BEGIN_STATE x\r\nYOU 0\r\nRAINCLOUD 1 1 1 1 4\r\nEND_STATE\r\n",
       {true, 4, {}, 0, 5, ""}},
      {"empty line for the header",
       "\nBEGIN_STATE 1\r\n",
       {false, 0, {}, 5, 0, "BEGIN_STATE 1\r\n"}},
      {"closed before the header", "", {false, 0, {}, 5, 0, ""}},
      {"second line not YOU",
       "BEGIN_STATE 8\r\nME 0\r\nRAINCLOUD 1 1 1 1 4\r\n",
       {false, 0, {}, 8, 5, "RAINCLOUD 1 1 1 1 4\r\n"}},
      {"kind word alone reads zeros",
       "BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM\nEND_STATE\r\n",
       {true, 0, {}, 1, 5, ""}},
      {"kind word then carriage return",
       "BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM\r\nEND_STATE\r\n",
       {false, 0, {}, 1, 5, "END_STATE\r\n"}},
      {"space before the kind word",
       "BEGIN_STATE 1\nYOU 0\nRAINCLOUD 1 1 1 1 2\n RAINCLOUD 1 1 1 1 3\nEND_STATE\r\n",
       {false, 0, {}, 1, 5, "END_STATE\r\n"}},
      {"unknown kind after two others",
       "BEGIN_STATE 1\nYOU 9\nRAINCLOUD 1 1 1 1 2\nRAINCLOUD 1 1 1 1 1\nHAIL 1 1 1 1 3\n",
       {false, 0, {1, 2}, 1, 5, ""}},
      {"own index past the last line",
       "BEGIN_STATE 1\nYOU 2\nRAINCLOUD 1 1 1 1 2\nRAINCLOUD 1 1 1 1 1\nEND_STATE\r\n",
       {false, 0, {1, 2}, 1, 5, ""}},
      {"own index -1",
       "BEGIN_STATE 1\nYOU -1\nRAINCLOUD 1 1 1 1 2\nEND_STATE\r\n",
       {false, 0, {2}, 1, 5, ""}},
      {"own index beyond 32 bits",
       "BEGIN_STATE 1\nYOU 99999999999\nRAINCLOUD 1 1 1 1 2\nEND_STATE\r\n",
       {false, 0, {2}, 1, 5, ""}},
      {"no cloud lines", "BEGIN_STATE 1\nYOU 0\nEND_STATE\r\n", {false, 0, {}, 1, 5, ""}},
      {"state number saturates",
       "BEGIN_STATE -99999999999\nYOU 0\nRAINCLOUD 0 0 0 0 1\nEND_STATE\r\n",
       {true, 1, {}, -2147483647 - 1, 5, ""}},
      {"closed in the middle of a state",
       "BEGIN_STATE 1\nYOU 1\nRAINCLOUD 1 1 1 1 2\nRAINCL",
       {false, 0, {2}, 1, 5, ""}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure message from the helper, whose own line numbers are the
    // same for every row.
    SCOPED_TRACE(c.name);
    expectOutcome(c.incoming, c.expected);
  }
}

TEST(ReadStateTest, LaterLineOfEqualVapourStandsFirst) {
  net::MemoryScript script;
  script.incoming =
      "BEGIN_STATE 1\r\nYOU 1\r\nRAINCLOUD 1 0 0 0 10\r\nRAINCLOUD 0 0 0 0 99\r\n"
      "THUNDERSTORM 2 0 0 0 10\r\nEND_STATE\r\n";
  auto connection = testing_support::connectToScript(script);
  CloudList list;
  std::unique_ptr<Cloud> own = readState(*connection, list);
  ASSERT_NE(own, nullptr);
  const std::vector<const Cloud*> elements = testing_support::elementsOf(list);
  // Stops here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0]->getPosition().x, 2.0f);  // line 2
  EXPECT_EQ(elements[0]->getKind(), THUNDERSTORM);
  EXPECT_EQ(elements[1]->getPosition().x, 1.0f);  // line 0
  EXPECT_EQ(elements[1]->getKind(), RAINCLOUD);
}

TEST(ReadStateTest, NeverConnectedLinkStillHandsTheRequestOverAndReadsNothing) {
  net::MemoryScript script;
  script.connectFails = true;
  // The script holds a complete state, so a null result can't be blamed on missing input.
  script.incoming = kSixLines;
  auto connection = testing_support::connectToScript(script);
  CloudList list;
  EXPECT_EQ(readState(*connection, list), nullptr);
  EXPECT_EQ(memoryRecord().sent, "");
  // The layer counts a receive before doing anything else, so 0 means that none was even
  // attempted.
  EXPECT_EQ(memoryRecord().receiveCalls, 0);
}

}  // namespace
}  // namespace kelvanor
