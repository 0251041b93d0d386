/*
 * Turns a player's line into a Command and the world into the bytes of a reply. Parsing answers
 * with a type and its arguments, or with INVALID and a reason. A state is built in two parts: a
 * short head made for each request, and a body of cloud lines that StateFormatter keeps and shares
 * until the world's version changes. When it does, the new body is put together from pieces of the
 * old one wherever a cloud would be written the same.
 */
#include "arena/game/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "arena/game/decimal.h"

namespace arena {

namespace {

// A whole signed 32-bit decimal number and nothing else.
bool parseInt32(const std::string& text, std::int32_t* value) {
  // Eleven characters are enough for "-2147483648", and a text that short cannot overflow strtoll,
  // so the range check below sees the true value.
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *value = static_cast<std::int32_t>(parsed);
  return true;
}

bool printable(const std::string& text) {
  for (char c : text) {
    // A space is 0x20 and so is refused. Bytes above 0x7E fail whether char is signed (they are
    // negative) or not.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

Command invalid(const std::string& why) {
  Command command;
  command.error = why;
  return command;
}

// The longest cloud line: the kind, five numbers and CR LF.
constexpr std::size_t kLineRoom = 16 + 5 * (1 + kFixed2Room) + 2;

// Writes the line of `cloud` at `at`; returns its end.
char* writeCloudLine(char* at, const WorldCloud& cloud) {
  // Nothing checks the room at `at`: the buffer must hold kLineRoom bytes. No terminating zero is
  // written, so the returned end is what tells the length.
  const char* kind = cloud.kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD";
  at = std::copy(kind, kind + std::strlen(kind), at);
  for (double value : {cloud.x, cloud.y, cloud.vx, cloud.vy, cloud.vapour}) {
    *at++ = ' ';
    at = writeFixed2(at, value);
  }
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

// "BEGIN_STATE n" and "YOU i", where i is the place of the player's cloud.
std::string stateHead(const Simulation& world, int player) {
  // The index counts clouds in the order in which remake() writes them, so it matches the line's
  // place in the body.
  int own = -1;
  int index = 0;
  for (const WorldCloud& cloud : world.clouds()) {
    if (cloud.owner == player) own = index;
    ++index;
  }
  return "BEGIN_STATE " + std::to_string(world.tickNumber()) + "\r\nYOU " + std::to_string(own) +
         "\r\n";
}

// Equal to the bit: 0 and -0 are written differently.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether `cloud` has the line that was made from `was`.
bool sameLine(const WorldCloud& cloud, const WorldCloud& was) {
  // The owner is left out because no cloud line shows it: a cloud that changes owner keeps its
  // line, and the YOU line carries the difference.
  return cloud.id == was.id && cloud.kind == was.kind && sameBits(cloud.x, was.x) &&
         sameBits(cloud.y, was.y) && sameBits(cloud.vx, was.vx) && sameBits(cloud.vy, was.vy) &&
         sameBits(cloud.vapour, was.vapour);
}

}  // namespace

Command parseCommand(const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Command command;
  if (line == "GET_STATE") {
    command.type = Command::GET_STATE;
    return command;
  }
  if (line.rfind("NAME ", 0) == 0) {
    command.name = line.substr(5);
    if (command.name.empty() || command.name.size() > 32 || !printable(command.name)) {
      return invalid("a name is 1 to 32 printable characters");
    }
    command.type = Command::NAME;
    return command;
  }
  if (line.rfind("WIND ", 0) == 0) {
    const std::string rest = line.substr(5);
    // Splits at the first space, so "1 2 3" leaves "2 3" and "1  2" leaves " 2" as the second
    // number, and both fail on the space. A failure returns a new Command, so a dx already parsed
    // does not leak out.
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos || !parseInt32(rest.substr(0, space), &command.dx) ||
        !parseInt32(rest.substr(space + 1), &command.dy)) {
      return invalid("WIND takes two integers");
    }
    command.type = Command::WIND;
    return command;
  }
  return invalid("unknown command");
}

std::string formatState(const Simulation& world, int player) {
  return StateFormatter().stateFor(world, player).joined();
}

SplitText StateFormatter::stateFor(const Simulation& world, int player) {
  // The version alone tells one text from another, so a formatter must be kept to one world. The
  // null check forces the first making.
  if (world.version() != version_ || !body_) {
    body_ = remake(world);
    version_ = world.version();
  }
  return {stateHead(world, player), body_};
}

std::shared_ptr<const std::string> StateFormatter::remake(const Simulation& world) {
  auto body = std::make_shared<std::string>();
  body->reserve(world.clouds().size() * 48 + 16);
  std::vector<Line> lines;
  lines.reserve(world.clouds().size());
  char text[kLineRoom];
  // Both lists are in id order: walk the old one along with the clouds.
  std::size_t old = 0;
  for (const WorldCloud& cloud : world.clouds()) {
    while (old < lines_.size() && lines_[old].cloud.id < cloud.id) ++old;
    const std::size_t start = body->size();
    if (old < lines_.size() && sameLine(cloud, lines_[old].cloud)) {
      body->append(*body_, lines_[old].start, lines_[old].length);
    } else {
      body->append(text, writeCloudLine(text, cloud));
    }
    lines.push_back({cloud, start, body->size() - start});
  }
  *body += "END_STATE\r\n";
  // Swapped after the loop, which still reads the old places. They refer to the old body_, which
  // stateFor replaces once this returns; a receiver still holding that body keeps it alive.
  lines_.swap(lines);
  return body;
}

std::string welcomeLine(const std::string& name) { return "WELCOME " + name + "\n"; }

std::string startLine() { return "START\n"; }

std::string windReply(Simulation::WindResult result) {
  switch (result) {
    case Simulation::WindResult::APPLIED:
      return "OK\n";
    case Simulation::WindResult::REFUSED:
      return "REFUSED not enough vapour\n";
    case Simulation::WindResult::NO_CLOUD:
      break;
  }
  return "REFUSED no cloud\n";
}

std::string errorLine(const std::string& reason) { return "ERROR " + reason + "\n"; }

std::string gameOverLine(int rank, int players) {
  return "GAME_OVER rank " + std::to_string(rank) + " of " + std::to_string(players) + "\n";
}

std::string quoteOfLine(const std::string& line) {
  std::string text;
  // Works byte by byte, so a character of several bytes in UTF-8 becomes several question marks.
  for (char c : line.substr(0, 60)) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  return text;
}

}  // namespace arena
