// What a turn costs in calls and allocations, counted: one receive per byte,
// one send per command, and exactly the texts and records that the ownership
// rules hand over. Global operator new is replaced in this binary to count.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "link/socket_layer_memory.h"
#include "link/state_reader.h"
#include "testing/memory_link.h"
#include "world/cloud_list.h"

namespace {

bool g_counting = false;
long g_allocations = 0;
long g_live = 0;

void* allocate(std::size_t size) {
  if (g_counting) {
    ++g_allocations;
    ++g_live;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void release(void* memory) {
  if (memory == nullptr) return;
  if (g_counting) --g_live;
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }

namespace kelvanor {
namespace {

// A state of `clouds` cloud lines: the own cloud, one target worth a WIND
// when `steer`, and clouds that do not qualify.
std::string stateOf(int clouds, bool steer) {
  std::string text = "BEGIN_STATE 7\r\nYOU 0\r\nTHUNDERSTORM 0 0 0 0 200\r\n";
  for (int i = 1; i < clouds; ++i) {
    const bool target = steer && i == 1;
    text += target ? "RAINCLOUD 30 40 0 0 100\r\n"
                   : "RAINCLOUD 30 40 0 0 " + std::to_string(300 + i) + "\r\n";
  }
  return text + "END_STATE\r\n";
}

TEST(AccountingTest, ATurnCostsOneReceivePerByteAndWhatTheOwnershipRulesHandOver) {
  struct Case {
    int clouds;  // cloud lines, the own one included
    bool steer;
  };
  const Case cases[] = {{1, false}, {2, false}, {2, true}, {5, true}, {50, true}, {50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clouds << " clouds" << (c.steer ? ", steering" : ""));
    const std::string state = stateOf(c.clouds, c.steer);
    net::MemoryScript script;
    script.incoming = state + (c.steer ? "OK\n" : "");
    auto connection = testing_support::connectToScript(script);
    CloudList list;

    testing::internal::CaptureStdout();
    g_allocations = 0;
    g_live = 0;
    g_counting = true;
    std::unique_ptr<Cloud> own = readState(*connection, list);
    ASSERT_NE(own, nullptr);
    list.rescore(own.get());
    list.act(*connection, own.get());
    own.reset();
    list.clear();
    g_counting = false;
    const std::string printed = testing::internal::GetCapturedStdout();

    // Per line read one text; per line cut one word, and per cloud five
    // fields and one record; two new sentinels; one text for the reply.
    const long lines = c.clouds + 3;
    const long words = 2 + 6L * c.clouds;
    const long expected = lines + words + c.clouds + 2 + (c.steer ? 1 : 0);
    EXPECT_EQ(g_allocations, expected);
    EXPECT_EQ(g_live, 0) << "something made in the turn outlived it";
    EXPECT_EQ(net::memoryRecord().receiveCalls, static_cast<int>(script.incoming.size()));
    EXPECT_EQ(net::memoryRecord().sendCalls, c.steer ? 2 : 1);
    EXPECT_EQ(printed, "");
  }
}

}  // namespace
}  // namespace kelvanor
