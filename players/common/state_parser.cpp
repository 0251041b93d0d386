/*
 * Takes the server's reply from raw bytes to a checked state in three steps. LineSplitter buffers
 * bytes until a line feed arrives, TurnReader walks each line through the stages BEGIN, YOU and
 * CLOUD, and feedTurn joins the two until a reply ends. Splitter and reader keep their place
 * between calls, so a reply may arrive in pieces over several reads. A malformed line sends the
 * reader back to BEGIN, while an overflow in the splitter is lasting.
 */
#include "players/common/state_parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kelvanor {
namespace players {
namespace {

// A world holds at most this many clouds (arena/RULES.md); a state with more
// is not one.
constexpr std::size_t kCloudLimit = 20000;

// The words of `line`, split at runs of spaces.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// False for anything but a whole decimal integer in range; `*value` is then
// unchanged.
template <typename Int>
bool readInteger(std::string_view word, Int* value) {
  Int parsed = 0;
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, parsed);
  // `stop` short of `end` means leftover characters, so "12x" and "1.5" fail even though
  // from_chars read a number from them.
  if (word.empty() || error != std::errc() || stop != end) return false;
  *value = parsed;
  return true;
}

// False for anything but a finite decimal number ("12", "-0.5", "1e3");
// `*value` is then unchanged.
bool readNumber(std::string_view word, double* value) {
  if (word.empty() || word.size() > 64) return false;
  // strtod alone would also take "nan", "inf", "0x10" and leading white space; this filter keeps
  // them out.
  for (char c : word) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') return false;
  }
  std::string text(word);  // strtod needs the terminating zero
  char* stop = nullptr;
  double parsed = std::strtod(text.c_str(), &stop);
  // "1e" passes the filter but strtod stops before the e; "1e999" is read whole but overflows to
  // infinity.
  if (stop != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool readCloud(const std::vector<std::string_view>& words, CloudState* cloud) {
  if (words.size() != 6) return false;
  if (words[0] == "THUNDERSTORM") {
    cloud->kind = CloudKind::THUNDERSTORM;
  } else if (words[0] == "RAINCLOUD") {
    cloud->kind = CloudKind::RAINCLOUD;
  } else {
    return false;
  }
  // The chain stops at the first bad word and may leave `cloud` half filled, so callers must drop
  // it on false.
  return readNumber(words[1], &cloud->x) && readNumber(words[2], &cloud->y) &&
         readNumber(words[3], &cloud->vx) && readNumber(words[4], &cloud->vy) &&
         readNumber(words[5], &cloud->vapour) && cloud->vapour >= 0;
}

}  // namespace

void LineSplitter::append(const char* data, std::size_t length) {
  if (overflow) return;
  // Drop what was handed out before the buffer grows again.
  if (start > 0) {
    pending.erase(0, start);
    start = 0;
  }
  pending.append(data, length);
}

bool LineSplitter::nextLine(std::string* line) {
  if (overflow) return false;
  std::size_t feed = pending.find('\n', start);
  // With kLineLimit at 1024, 1025 held bytes may still be a full line plus its CR; 1026 cannot.
  if (feed == std::string::npos) {
    // Room for the longest line and its CR LF.
    if (pending.size() - start > kLineLimit + 1) overflow = true;
    return false;
  }
  std::size_t end = feed;
  // The `end > start` test keeps an empty line from looking at a byte before its own beginning.
  if (end > start && pending[end - 1] == '\r') --end;
  if (end - start > kLineLimit) {
    overflow = true;
    return false;
  }
  line->assign(pending, start, end - start);
  start = feed + 1;
  return true;
}

TurnReply TurnReader::fail() {
  expecting = Expecting::BEGIN;
  return TurnReply::MALFORMED;
}

TurnReply TurnReader::takeLine(std::string_view line) {
  std::vector<std::string_view> words = splitWords(line);
  switch (expecting) {
    case Expecting::BEGIN:
      if (words.size() == 5 && words[0] == "GAME_OVER" && words[1] == "rank" && words[3] == "of") {
        GameOver parsed;
        if (!readInteger(words[2], &parsed.rank) || !readInteger(words[4], &parsed.players)) {
          return fail();
        }
        over = parsed;
        return TurnReply::GAME_OVER;
      }
      // Clearing here, before the checks, keeps clouds of the last state out of the new one; a
      // GAME_OVER returns earlier and leaves the state as it was.
      current = GameState();
      if (words.size() != 2 || words[0] != "BEGIN_STATE" || !readInteger(words[1], &current.tick)) {
        return fail();
      }
      expecting = Expecting::YOU;
      return TurnReply::INCOMPLETE;
    case Expecting::YOU:
      if (words.size() != 2 || words[0] != "YOU" || !readInteger(words[1], &current.own) ||
          current.own < kNoOwnCloud) {
        return fail();
      }
      expecting = Expecting::CLOUD;
      return TurnReply::INCOMPLETE;
    case Expecting::CLOUD:
      if (words.size() == 1 && words[0] == "END_STATE") {
        expecting = Expecting::BEGIN;
        // The index can only be checked now that the clouds are all in: "YOU 1" needs at least
        // two. It is not negative here, so the cast keeps its value.
        if (current.own != kNoOwnCloud &&
            static_cast<std::size_t>(current.own) >= current.clouds.size()) {
          return TurnReply::MALFORMED;
        }
        return TurnReply::STATE;
      }
      CloudState cloud;
      if (current.clouds.size() >= kCloudLimit || !readCloud(words, &cloud)) return fail();
      current.clouds.push_back(cloud);
      return TurnReply::INCOMPLETE;
  }
  return fail();
}

TurnReply feedTurn(LineSplitter& splitter, TurnReader& reader) {
  std::string line;
  while (splitter.nextLine(&line)) {
    TurnReply reply = reader.takeLine(line);
    if (reply != TurnReply::INCOMPLETE) return reply;
  }
  return TurnReply::INCOMPLETE;
}

}  // namespace players
}  // namespace kelvanor
