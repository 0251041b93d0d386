/*
 * Turns a player's line into a Command and the world or an outcome into reply text. parseCommand
 * matches the line against the known forms and reports a bad one as an INVALID command with a
 * reason, not by an exception. State text is built from cloud lines, which are the same for all
 * players, and a YOU line that depends on the receiver; StateFormatter relies on that split to
 * reuse the cloud lines. State lines end in CR LF, the other replies in a bare line feed.
 */
#include "arena/protocol.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "arena/decimal.h"

namespace arena {

namespace {

// A whole signed 32-bit decimal number and nothing else.
bool parseInt32(const std::string& text, std::int32_t* value) {
  // "-2147483648" has 11 characters, so longer text is refused, which also keeps strtoll from
  // overflowing.
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    // Checked by hand because strtoll would accept leading spaces, a plus sign and trailing text.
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
    // The range leaves out the space, and bytes above 0x7E fail one of the two tests whether char
    // is signed or not.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

Command invalid(const std::string& why) {
  // A fresh Command keeps its default type INVALID and drops fields a failed parse had already
  // filled.
  Command command;
  command.error = why;
  return command;
}

// " " and the value with two decimals, as "%.2f" writes it.
void appendNumber(std::string* out, double value) {
  out->push_back(' ');
  appendFixed2(out, value);
}

std::string cloudLines(const World& world) {
  std::string clouds;
  clouds.reserve(world.clouds().size() * 48);
  for (const WorldCloud& cloud : world.clouds()) {
    clouds += cloud.kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD";
    appendNumber(&clouds, cloud.x);
    appendNumber(&clouds, cloud.y);
    appendNumber(&clouds, cloud.vx);
    appendNumber(&clouds, cloud.vy);
    appendNumber(&clouds, cloud.vapour);
    clouds += "\r\n";
  }
  return clouds;
}

std::string wholeState(const World& world, int player, const std::string& clouds) {
  // With clouds owned by 7, 4 and 2, player 4 gets "YOU 1"; a player without a cloud keeps -1.
  int own = -1;
  int index = 0;
  for (const WorldCloud& cloud : world.clouds()) {
    if (cloud.owner == player) own = index;
    ++index;
  }
  std::string text = "BEGIN_STATE " + std::to_string(world.tickNumber()) + "\r\nYOU " +
                     std::to_string(own) + "\r\n";
  // 11 is the length of "END_STATE" with its CR LF.
  text.reserve(text.size() + clouds.size() + 11);
  text += clouds;
  text += "END_STATE\r\n";
  return text;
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
    // "WIND 3 -4" splits into "3" and "-4"; with two spaces the second part would begin with a
    // space and be refused.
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

std::string formatState(const World& world, int player) {
  return wholeState(world, player, cloudLines(world));
}

std::string StateFormatter::stateFor(const World& world, int player) {
  // The cloud lines are remade only when the world's version differs from the one they were made
  // from.
  if (world.version() != version_) {
    cloud_lines_ = cloudLines(world);
    version_ = world.version();
  }
  return wholeState(world, player, cloud_lines_);
}

std::string welcomeLine(const std::string& name) { return "WELCOME " + name + "\n"; }

std::string startLine() { return "START\n"; }

std::string windReply(World::WindResult result) {
  switch (result) {
    case World::WindResult::APPLIED:
      return "OK\n";
    case World::WindResult::REFUSED:
      return "REFUSED not enough vapour\n";
    case World::WindResult::NO_CLOUD:
      break;
  }
  return "REFUSED no cloud\n";
}

std::string errorLine(const std::string& reason) { return "ERROR " + reason + "\n"; }

std::string gameOverLine(int rank, int players) {
  return "GAME_OVER rank " + std::to_string(rank) + " of " + std::to_string(players) + "\n";
}

}  // namespace arena
