/*
 * Runs the compare command from its words to its exit status. runCompare parses the words into a
 * request, opens both replays, has compareReplays find the first difference, and prints the result
 * through comparisonText or comparisonJson before it writes the optional page. The text and the
 * JSON are two views of one ReplayComparison, and both take a cloud's numbers from cloudNumbers,
 * so they name the same fields. In every change shown, the value is B's less A's.
 */
#include "arena/replay/replay_compare_command.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

#include "arena/replay/compare_page.h"
#include "arena/replay/replay_json.h"

namespace arena {

namespace {

// The clouds a text lists at most; --json lists them all.
constexpr std::size_t kTextClouds = 20;

// Takes the binary noise out of a difference of two decimals: 320.5 - 318.1 comes to
// 2.39999999999998 or so, and becomes 2.4.
double hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// With `sign`, a positive value gets its plus, as a change needs: 2.4 gives "+2.40" instead of
// "2.40".
std::string number(double value, bool sign = false) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.2f" : "%.2f", value);
  return text;
}

// The spellings are those recordClouds accepts from a tick record.
const char* kindName(Kind kind) {
  return kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD";
}

nlohmann::json cloudJson(const WorldCloud& cloud) {
  return {{"id", cloud.id},           {"kind", kindName(cloud.kind)}, {"owner", cloud.owner},
          {"vapour", cloud.vapour},   {"vx", cloud.vx},               {"vy", cloud.vy},
          {"x", cloud.x},             {"y", cloud.y}};
}

// A cloud's numbers by name, in the order the texts give them.
std::vector<std::pair<const char*, double>> cloudNumbers(const WorldCloud& cloud) {
  // cloudLine and comparisonJson pair two clouds' lists by index, so the order and length must not
  // depend on the cloud.
  return {{"x", cloud.x},
          {"y", cloud.y},
          {"vx", cloud.vx},
          {"vy", cloud.vy},
          {"vapour", cloud.vapour}};
}

// compareReplays sets "digests" or "states"; whatever is not "digests" reads as the second.
std::string byText(const std::string& by) {
  return by == "digests" ? "by the worlds' digests" : "by the clouds of each tick";
}

// "cloud 0: x 318.10 / 320.50 (+2.40), vx 8.00 / 0.00 (-8.00)".
std::string cloudLine(const CloudDifference& cloud) {
  std::string line = "  cloud " + std::to_string(cloud.id) + ": ";
  // At least one side must be set, as differingClouds makes sure. A cloud that B alone holds reads
  // "cloud 7: only in B (RAINCLOUD, owner 2, x 10.00, ...)", with all its numbers, since there is
  // nothing to set them against.
  if (!cloud.a || !cloud.b) {
    const WorldCloud& only = cloud.a ? *cloud.a : *cloud.b;
    line += std::string("only in ") + (cloud.a ? "A" : "B") + " (" + kindName(only.kind) +
            ", owner " + std::to_string(only.owner);
    for (const auto& [name, value] : cloudNumbers(only)) line += std::string(", ") + name + " " + number(value);
    return line + ")";
  }
  // The differences are gathered first and joined afterwards, so that the commas come out right
  // whichever of kind, owner and numbers differ.
  std::vector<std::string> parts;
  if (cloud.a->kind != cloud.b->kind) {
    parts.push_back(std::string("kind ") + kindName(cloud.a->kind) + " / " + kindName(cloud.b->kind));
  }
  if (cloud.a->owner != cloud.b->owner) {
    parts.push_back("owner " + std::to_string(cloud.a->owner) + " / " +
                    std::to_string(cloud.b->owner));
  }
  const auto numbers_a = cloudNumbers(*cloud.a);
  const auto numbers_b = cloudNumbers(*cloud.b);
  for (std::size_t i = 0; i < numbers_a.size(); ++i) {
    // Compared before rounding, so a number is listed when the stored values differ at all.
    if (numbers_a[i].second == numbers_b[i].second) continue;
    parts.push_back(std::string(numbers_a[i].first) + " " + number(numbers_a[i].second) + " / " +
                    number(numbers_b[i].second) + " (" +
                    number(numbers_b[i].second - numbers_a[i].second, true) + ")");
  }
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
  return line;
}

// A player's name in a header's list, or empty.
std::string playerName(const nlohmann::json& players, int number) {
  // A header without a list of players arrives here as null, and every name is then empty.
  if (!players.is_array()) return "";
  for (const nlohmann::json& player : players) {
    if (player.is_object() && intField(player, "number", -1) == number) {
      const auto name = player.find("name");
      // An entry with the right number but no text for a name does not end the search; a later one
      // with that number may still supply it.
      if (name != player.end() && name->is_string()) return name->get<std::string>();
    }
  }
  return "";
}

// What one player sent, as one replay records it: "WIND 8 8 (OK), ..." or
// "nothing".
std::string sentText(const nlohmann::json& commands, int player) {
  std::string text;
  for (const nlohmann::json& command : commands) {
    // Commands of other players are passed over, so the text keeps the order in which the replay
    // lists this player's own.
    if (!command.is_object() || intField(command, "player", -1) != player) continue;
    if (!text.empty()) text += ", ";
    text += command.value("command", std::string()) + " (" +
            command.value("result", std::string()) + ")";
  }
  return text.empty() ? "nothing" : text;
}

// The players of both headers and of both ticks' commands, by number.
std::set<int> playerNumbers(const ReplayComparison& comparison, const nlohmann::json& players_a,
                            const nlohmann::json& players_b) {
  // The set gives each player one line, in ascending order, even when the number turns up in all
  // four lists. A player known only from a header is kept too, and sentText then says "nothing".
  std::set<int> numbers;
  for (const nlohmann::json* list :
       {&players_a, &players_b, &comparison.commands_a, &comparison.commands_b}) {
    if (!list->is_array()) continue;
    for (const nlohmann::json& entry : *list) {
      if (!entry.is_object()) continue;
      // Header entries carry "number" and command records "player". An entry with neither gets -1
      // and is dropped by the test below.
      const int number = intField(entry, entry.contains("number") ? "number" : "player", -1);
      if (number >= 0) numbers.insert(number);
    }
  }
  return numbers;
}

}  // namespace

// The exit statuses promised here are the values runCompare returns, and the flags are those of
// parseCompareRequest, so they have to change together.
std::string compareUsage() {
  return "usage: arena compare A B [--json] [--html FILE]\n"
         "Tells whether the replays A and B are the same game: the same ticks and at each\n"
         "the same world, by the worlds' digests in their indexes (by the clouds of each\n"
         "tick when one lacks them). Otherwise prints the first tick at which the worlds\n"
         "differ, the clouds that differ there (A's / B's, and the change) and the\n"
         "commands each player sent since the tick before.\n"
         "\n"
         "  --json             print one JSON object instead\n"
         "  --html FILE        also write FILE, a page with both games side by side\n"
         "                     (or one over the other), one slider for both, opening\n"
         "                     a few ticks before the first difference, its clouds marked\n"
         "  --help             print this and exit\n"
         "\n"
         "Exit status: 0 for the same game, 1 for games that differ, 2 for a flag or a\n"
         "file it refuses, or an output it cannot write.\n";
}

// Flags and replays may come in any order; words that are not flags are collected and counted at
// the end. False leaves `request` partly filled.
bool parseCompareRequest(const std::vector<std::string>& words, CompareRequest* request,
                         std::string* error) {
  std::vector<std::string> replays;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      request->help = true;
    } else if (word == "--html") {
      // The file is the next word, whatever it begins with, and ++i below keeps the loop from
      // reading it again as a flag or a replay.
      if (i + 1 == words.size() || words[i + 1].empty()) {
        *error = "compare: --html needs a file";
        return false;
      }
      request->html = words[++i];
    } else if (word == "--json") {
      request->json = true;
    } else if (!word.empty() && word[0] == '-') {
      *error = "compare: unknown flag " + word;
      return false;
    } else {
      replays.push_back(word);
    }
  }
  // Tested before the count, so that --help works without two replays. An unknown flag anywhere
  // among the words is still refused, since the loop returns first.
  if (request->help) return true;
  if (replays.size() != 2) {
    *error = "compare: give two replays, not " + std::to_string(replays.size());
    return false;
  }
  request->a = replays[0];
  request->b = replays[1];
  return true;
}

nlohmann::json comparisonJson(const ReplayComparison& comparison, const std::string& a,
                              const std::string& b) {
  // These fields are there for either verdict. When no tick agreed, same_to_tick is from_tick less
  // one: 39 for a comparison that starts and differs at 40.
  nlohmann::json json = {{"same", comparison.same},
                         {"by", comparison.by},
                         {"a", a},
                         {"b", b},
                         {"from_tick", comparison.from_tick},
                         {"same_to_tick", comparison.last_tick}};
  if (comparison.same) return json;
  json["first_tick"] = comparison.first_tick;
  // The letter goes in as a string because nlohmann::json would store a bare char as a number, 97
  // for 'a'.
  json["only_in"] = comparison.only_in == 0 ? nlohmann::json(nullptr)
                                            : nlohmann::json(std::string(1, comparison.only_in));
  nlohmann::json clouds = nlohmann::json::array();
  for (const CloudDifference& cloud : comparison.clouds) {
    nlohmann::json entry = {{"id", cloud.id},
                            {"a", cloud.a ? cloudJson(*cloud.a) : nlohmann::json(nullptr)},
                            {"b", cloud.b ? cloudJson(*cloud.b) : nlohmann::json(nullptr)}};
    // A cloud that one side lacks has null there and no "change". With both present, "change"
    // names only the numbers that differ, so it is an empty object when just the kind or the owner
    // does.
    if (cloud.a && cloud.b) {
      nlohmann::json change = nlohmann::json::object();
      const auto numbers_a = cloudNumbers(*cloud.a);
      const auto numbers_b = cloudNumbers(*cloud.b);
      for (std::size_t i = 0; i < numbers_a.size(); ++i) {
        if (numbers_a[i].second == numbers_b[i].second) continue;
        change[numbers_a[i].first] = hundredths(numbers_b[i].second - numbers_a[i].second);
      }
      entry["change"] = change;
    }
    clouds.push_back(entry);
  }
  json["clouds"] = clouds;
  json["commands"] = {{"a", comparison.commands_a}, {"b", comparison.commands_b}};
  return json;
}

std::string comparisonText(const ReplayComparison& comparison, const nlohmann::json& players_a,
                           const nlohmann::json& players_b) {
  const std::string by = byText(comparison.by);
  if (comparison.same) {
    // Only two replays without any ticks get here: from_tick is 0 and last_tick -1.
    if (comparison.last_tick < comparison.from_tick) return "the same game: no ticks (" + by + ")\n";
    return "the same game: ticks " + std::to_string(comparison.from_tick) + " to " +
           std::to_string(comparison.last_tick) + ", the same world at each (" + by + ")\n";
  }
  const std::string tick = std::to_string(comparison.first_tick);
  std::string text = "the games differ from tick " + tick + " (" + by + ")";
  // For a comparison from tick 40: a difference at 40 leaves last_tick at 39 and gives the first
  // wording, one at 41 says that tick 40 is the same, and one at 45 says so of ticks 40 to 44.
  if (comparison.last_tick < comparison.from_tick) {
    text += ", the first tick compared\n";
  } else if (comparison.last_tick == comparison.from_tick) {
    text += "; tick " + std::to_string(comparison.from_tick) + " is the same\n";
  } else {
    text += "; ticks " + std::to_string(comparison.from_tick) + " to " +
            std::to_string(comparison.last_tick) + " are the same\n";
  }
  if (comparison.only_in != 0) {
    text += "tick " + tick + ": only " + (comparison.only_in == 'a' ? "A" : "B") + " holds it\n";
  } else if (comparison.clouds.empty()) {
    // The digests differed, but the clouds read back from the two records are equal.
    text += "tick " + tick + ": the worlds differ below the hundredths the replays hold\n";
  } else {
    const std::size_t count = comparison.clouds.size();
    text += "tick " + tick + ": " + std::to_string(count) +
            (count == 1 ? " cloud differs" : " clouds differ") + " (A / B, and the change)\n";
    // With 25 differing clouds, 20 are listed and the line after them says "and 5 more".
    for (std::size_t i = 0; i < count && i < kTextClouds; ++i) {
      text += cloudLine(comparison.clouds[i]) + "\n";
    }
    if (count > kTextClouds) text += "  and " + std::to_string(count - kTextClouds) + " more\n";
  }
  text += "sent since tick " + std::to_string(comparison.first_tick - 1) + ":\n";
  for (const int player : playerNumbers(comparison, players_a, players_b)) {
    std::string name = playerName(players_a, player);
    const std::string name_b = playerName(players_b, player);
    // A name both headers agree on is given once; otherwise both are, as in "red / blue", and a
    // header without the player leaves its side blank.
    if (name != name_b) name += " / " + name_b;
    text += "  player " + std::to_string(player) + " (" + name + "): A " +
            sentText(comparison.commands_a, player) + "; B " +
            sentText(comparison.commands_b, player) + "\n";
  }
  return text;
}

// Returns 2 for any failure, even after the comparison has been printed, so that 0 and 1 are left
// to mean a finished comparison with its outputs written. A request for help ends with 0 when its
// text went out.
int runCompare(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  CompareRequest request;
  std::string error;
  if (!parseCompareRequest(words, &request, &error)) {
    err << "arena: " << error << "; see arena compare --help\n";
    return 2;
  }
  if (request.help) {
    out << compareUsage() << std::flush;
    return out ? 0 : 2;
  }
  ReplayReader a;
  ReplayReader b;
  bool opened = true;
  // Both are tried even when the first fails, so that one run reports every file that does not
  // open.
  for (const auto& [reader, path] : {std::make_pair(&a, &request.a), std::make_pair(&b, &request.b)}) {
    if (!reader->open(*path, &error)) {
      err << "arena: " << *path << ": " << error << "\n";
      opened = false;
    }
  }
  if (!opened) return 2;
  ReplayComparison comparison;
  // The paths are passed as the names, so an error opens with the file it concerns.
  if (!compareReplays(a, b, &comparison, &error, request.a, request.b)) {
    err << "arena: " << error << "\n";
    return 2;
  }
  // Paths and recorded commands may hold bytes that are not UTF-8, on which dump() throws by
  // default; the replace handler writes a replacement character for them. The indent of -1 keeps
  // the object on one line.
  if (request.json) {
    out << comparisonJson(comparison, request.a, request.b)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
  } else {
    out << comparisonText(comparison, a.header().value("players", nlohmann::json()),
                          b.header().value("players", nlohmann::json()));
  }
  // Output may sit in a buffer until now, so the stream is flushed before it is tested; a full
  // disk might otherwise go unnoticed.
  out.flush();
  if (!out) {
    err << "arena: compare: cannot write the comparison\n";
    return 2;
  }
  // The page comes after the printed result and is written for the same game as well as for games
  // that differ.
  if (!request.html.empty() &&
      !writeComparePageFile(request.a, request.b, comparison, request.a, request.b, request.html,
                            &error)) {
    err << "arena: compare: " << error << "\n";
    return 2;
  }
  return comparison.same ? 0 : 1;
}

}  // namespace arena
