#include "link/state_reader.h"

#include <cstdint>
#include <cstring>

#include "link/protocol.h"
#include "text/numbers.h"
#include "text/text.h"

namespace kelvanor {

namespace {

bool equals(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

// Reads a line whose first word must be `word` and converts the rest of it.
// False when the word differs.
bool readNumberLine(Connection& connection, const char* word, std::int32_t* value) {
  OwnedText line = connection.readLine(kLineFeed);
  OwnedText first = splitToken(line.get(), kWordSeparator, true);
  if (!equals(first.get(), word)) return false;
  *value = readInt32(line.get());
  return true;
}

}  // namespace

std::unique_ptr<Cloud> readState(Connection& connection, CloudList& list) {
  list.clear();
  connection.sendText(kGetStateLine);

  std::int32_t state_number = 0;
  if (!readNumberLine(connection, kBeginStateWord, &state_number)) return nullptr;
  list.setStateNumber(state_number);

  std::int32_t own_index = 0;
  if (!readNumberLine(connection, kYouWord, &own_index)) return nullptr;

  // 64 bits, so that no number of cloud lines can overflow the count.
  std::int64_t cloud_number = -1;
  std::unique_ptr<Cloud> my_cloud;
  for (;;) {
    OwnedText line = connection.readLine(kLineFeed);
    if (equals(line.get(), kEndStateLine)) break;

    OwnedText word = splitToken(line.get(), kWordSeparator, true);
    CloudKind kind;
    if (equals(word.get(), kThunderstormWord)) {
      kind = THUNDERSTORM;
    } else if (equals(word.get(), kRaincloudWord)) {
      kind = RAINCLOUD;
    } else {
      return nullptr;  // releases the own cloud if it was read
    }

    auto cloud = std::make_unique<Cloud>(line.get(), kind);
    if (++cloud_number == own_index) {
      my_cloud = std::move(cloud);
    } else {
      list.insertByVapour(std::move(cloud));
    }
  }
  return my_cloud;  // null when no cloud line carried the own index
}

}  // namespace kelvanor
