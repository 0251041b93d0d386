/*
 * Turns command-line text and a parsed league.json into range-checked settings, and settings back
 * into JSON. The flag readers and the JSON readers share the range tables of the header and one
 * message builder, so a refusal reads the same from either side apart from the name it gives.
 * Reading a whole league goes member by member and stops at the first fault, with later steps
 * relying on values checked earlier. Writing leaves out the optional members that the reader
 * treats as absent, so that what is written can be read again. Comparing two leagues works on the
 * raw JSON and passes through none of these checks.
 */
#include "league/league_settings.h"

#include <cstdlib>

#include "arena/server/options.h"

namespace league {

namespace {

// A value claimed by a file may be long; the message shows its start.
constexpr std::size_t kShownValueBytes = 40;

std::string badValue(const char* name, const std::string& text, const std::string& range) {
  // A text of 40 bytes is shown whole; one of 41 becomes its first 40 and "...".
  const std::string shown =
      text.size() > kShownValueBytes ? text.substr(0, kShownValueBytes) + "..." : text;
  return "bad value for " + std::string(name) + ": " + shown + " (" + range + ")";
}

std::string rangeText(const WholeRange& range) {
  return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string rangeText(const RealRange& range) {
  // dump() writes the shortest digits that read back as the same double, so the bounds of alpha
  // appear as 1e-06 and 0.5, not padded to six decimals.
  return "a number from " + nlohmann::json(range.low).dump() + " to " +
         nlohmann::json(range.high).dump();
}

bool realNumber(const std::string& text, double low, double high, double* value) {
  // strtod converts nothing in an empty text and returns 0 with `end` at the terminator, which
  // would pass as a valid 0 for the Elo ranges.
  if (text.empty()) return false;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // `end` must have reached the terminator, so "5x" is refused. The range test is negated as a
  // whole because NaN fails both comparisons; written as parsed < low || parsed > high it would
  // let "nan" through.
  if (*end != '\0' || !(parsed >= low && parsed <= high)) return false;
  *value = parsed;
  return true;
}

// The member `key` of `object` as text for a message: "missing" when absent.
std::string shownMember(const nlohmann::json& object, const char* key) {
  // The const operator[] of nlohmann::json must not be given an absent key, so presence is settled
  // before the lookup.
  if (!object.is_object() || !object.contains(key)) return "missing";
  // dump() keeps the quotes of a string, so the text "4" can be told from the number 4 in a
  // message.
  return object[key].dump();
}

bool textMember(const nlohmann::json& object, const char* key, std::string* value) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return false;
  *value = object[key].get<std::string>();
  return true;
}

}  // namespace

bool wholeFromFlag(const WholeRange& range, const std::string& text, long long* value,
                   std::string* error) {
  if (arena::parseWholeNumber(text, range.low, range.high, value)) return true;
  *error = badValue(range.flag, text, rangeText(range));
  return false;
}

bool realFromFlag(const RealRange& range, const std::string& text, double* value,
                  std::string* error) {
  if (realNumber(text, range.low, range.high, value)) return true;
  *error = badValue(range.flag, text, rangeText(range));
  return false;
}

// `value` is written only on success. A float such as 4.5, a string or an absent member matches
// neither branch and falls through to the one message at the end.
bool wholeFromJson(const WholeRange& range, const nlohmann::json& object, long long* value,
                   std::string* error) {
  if (object.is_object() && object.contains(range.key)) {
    const nlohmann::json& member = object[range.key];
    // Compared before it is narrowed: an unsigned value may not fit a long long.
    if (member.is_number_unsigned()) {
      const std::uint64_t number = member.get<std::uint64_t>();
      // The cast of `low` relies on its not being negative, which holds for the ranges in the
      // header. A negative bound would turn into a huge unsigned number and refuse every value
      // here.
      if (number >= static_cast<std::uint64_t>(range.low) &&
          number <= static_cast<std::uint64_t>(range.high)) {
        *value = static_cast<long long>(number);
        return true;
      }
    } else if (member.is_number_integer()) {
      // is_number_integer() is also true of unsigned values, so this branch must come second. It
      // gets negatives such as -3, and integers that C++ code stored as signed.
      const std::int64_t number = member.get<std::int64_t>();
      if (number >= range.low && number <= range.high) {
        *value = number;
        return true;
      }
    }
  }
  *error = badValue(range.key, shownMember(object, range.key), rangeText(range));
  return false;
}

bool realFromJson(const RealRange& range, const nlohmann::json& object, double* value,
                  std::string* error) {
  // is_number() takes integers too, so an elo1 written as 10 is read as 10.0.
  if (object.is_object() && object.contains(range.key) && object[range.key].is_number()) {
    const double number = object[range.key].get<double>();
    if (number >= range.low && number <= range.high) {
      *value = number;
      return true;
    }
  }
  *error = badValue(range.key, shownMember(object, range.key), rangeText(range));
  return false;
}

bool botFromFlag(const std::string& text, Bot* bot, std::string* error) {
  const std::size_t equals = text.find('=');
  // Refuses "cmd" (no sign), "=cmd" (no name) and "name=" (no command), before `bot` is touched.
  if (equals == std::string::npos || equals == 0 || equals + 1 >= text.size()) {
    *error = badValue("--bot", text, "NAME=CMD");
    return false;
  }
  // The split is at the first '=', so "a=b=c" is the bot a with the command "b=c".
  bot->name = text.substr(0, equals);
  bot->command = text.substr(equals + 1);
  return true;
}

bool checkClock(const std::string& clock, std::string* error) {
  if (clock == "lockstep" || clock == "realtime") return true;
  *error = badValue("--clock", clock, "lockstep or realtime");
  return false;
}

bool checkRoundSize(std::size_t bots, int players_per_game, std::string* error) {
  // Groups of players_per_game out of bots, times the rotations of each, with
  // every step kept at or below the limit: C(n, i) grows with i up to k.
  std::uint64_t games = 0;
  // With too few bots for one game the count stays 0 and passes; this function limits only the
  // upper end.
  if (bots >= static_cast<std::size_t>(players_per_game)) {
    std::uint64_t groups = 1;
    for (int i = 0; i < players_per_game && groups <= kMaxGamesPerRound; ++i) {
      // After step i, groups is C(bots, i + 1), so the division is exact if the multiplication
      // comes first. For 40 bots and 8 players it runs 40, 780, 9880, 91390, 658008, 3838380 and
      // stops there, past the limit, long before the product could overflow.
      groups = groups * (bots - i) / (i + 1);
    }
    // A loop that stopped early leaves an unfinished count, so any number over the limit stands in
    // for it. Otherwise 1000 bots in pairs give 499500 groups times 2, or 999000 games.
    games = groups <= kMaxGamesPerRound ? groups * players_per_game : kMaxGamesPerRound + 1;
  }
  if (games <= kMaxGamesPerRound) return true;
  *error = std::to_string(bots) + " bots, " + std::to_string(players_per_game) +
           " a game, make rounds of more than " + std::to_string(kMaxGamesPerRound) + " games";
  return false;
}

// Members are stored as they pass, so after a false return `settings` may hold part of the new
// league and part of what it held before.
bool settingsFromJson(const nlohmann::json& league, LeagueSettings* settings, std::string* error) {
  if (!league.is_object()) {
    *error = "league.json is not a league's";
    return false;
  }
  long long seed = 0, games = 0, players_per_game = 0, ticks = 0;
  std::string why;
  // The || chain stops at the first bad number, which is the one `why` describes. None of the four
  // is stored until all have passed.
  if (!wholeFromJson(kSeedRange, league, &seed, &why) ||
      !wholeFromJson(kGamesRange, league, &games, &why) ||
      !wholeFromJson(kPlayersPerGameRange, league, &players_per_game, &why) ||
      !wholeFromJson(kTicksRange, league, &ticks, &why)) {
    *error = "league.json: " + why;
    return false;
  }
  settings->seed = static_cast<std::uint64_t>(seed);
  // The narrowing loses nothing: the largest upper bound among these three is 100000000, which
  // fits an int.
  settings->games = static_cast<int>(games);
  settings->players_per_game = static_cast<int>(players_per_game);
  settings->ticks = static_cast<int>(ticks);
  if (!textMember(league, "clock", &settings->clock)) {
    *error =
        "league.json: " + badValue("clock", shownMember(league, "clock"), "lockstep or realtime");
    return false;
  }
  // The message is built again because the one from checkClock names the flag, --clock, and not
  // the key.
  if (!checkClock(settings->clock, &why)) {
    *error = "league.json: " + badValue("clock", settings->clock, "lockstep or realtime");
    return false;
  }
  // An A/B test goes on as one, to its decision.
  settings->ab = league.contains("sprt");
  // Presence alone makes it an A/B test: "sprt": null is then refused, with elo0 reported as
  // missing.
  if (settings->ab) {
    const nlohmann::json& sprt = league["sprt"];
    if (!realFromJson(kElo0Range, sprt, &settings->elo0, &why) ||
        !realFromJson(kElo1Range, sprt, &settings->elo1, &why) ||
        !realFromJson(kAlphaRange, sprt, &settings->alpha, &why) ||
        !realFromJson(kBetaRange, sprt, &settings->beta, &why)) {
      *error = "league.json: sprt: " + why;
      return false;
    }
  }
  if (!league.contains("bots") || !league["bots"].is_array()) {
    *error = "league.json: bad value for bots: " + shownMember(league, "bots").substr(0, 40) +
             " (a list of bots)";
    return false;
  }
  // Emptied first, so that settings read into twice do not gather the bots of both leagues.
  settings->bots.clear();
  for (const nlohmann::json& held : league["bots"]) {
    Bot bot;
    // What --bot NAME=CMD could give.
    if (!textMember(held, "name", &bot.name) || !textMember(held, "command", &bot.command) ||
        bot.name.empty() || bot.name.find('=') != std::string::npos || bot.command.empty()) {
      *error =
          "league.json: " + badValue("bots", held.dump(), "each a name, without =, and a command");
      return false;
    }
    settings->bots.push_back(bot);
  }
  // The precondition of checkRoundSize holds here, since players_per_game has passed its range
  // above.
  if (!checkRoundSize(settings->bots.size(), settings->players_per_game, &why)) {
    *error = "league.json: " + why;
    return false;
  }
  settings->folder.clear();
  // An absent folder is accepted and stays empty, but one that is present must start with '/'.
  // Emptiness is tested before front(), which is undefined on an empty string.
  if (league.contains(kFolderKey) &&
      (!textMember(league, kFolderKey, &settings->folder) || settings->folder.empty() ||
       settings->folder.front() != '/')) {
    *error = "league.json: " + badValue(kFolderKey, shownMember(league, kFolderKey).substr(0, 80),
                                        "an absolute path");
    return false;
  }
  return true;
}

nlohmann::json toJson(const LeagueSettings& settings) {
  // Starts as an array so that a league without bots is written as [] and not null, which the
  // reader would refuse.
  nlohmann::json bots = nlohmann::json::array();
  for (const Bot& bot : settings.bots) {
    bots.push_back({{"name", bot.name}, {"command", bot.command}});
  }
  nlohmann::json league = {
      {"seed", settings.seed},   {"bots", bots},
      {"games", settings.games}, {"players_per_game", settings.players_per_game},
      {"ticks", settings.ticks}, {"clock", settings.clock}};
  // The reader refuses an empty folder, so none is written.
  if (!settings.folder.empty()) league[kFolderKey] = settings.folder;
  if (settings.ab) {
    league["sprt"] = {{"elo0", settings.elo0},
                      {"elo1", settings.elo1},
                      {"alpha", settings.alpha},
                      {"beta", settings.beta}};
  }
  return league;
}

bool sameLeague(const nlohmann::json& a, const nlohmann::json& b) {
  // erase() by key throws on a value that is not an object, so such values are compared as they
  // stand.
  if (!a.is_object() || !b.is_object()) return a == b;
  nlohmann::json plain_a = a, plain_b = b;
  // Erasing an absent key does nothing, so a league with a folder equals the same league without
  // one.
  for (const char* run_key : {kGamesAtOnceKey, kRatingsKey, kFolderKey}) {
    plain_a.erase(run_key);
    plain_b.erase(run_key);
  }
  return plain_a == plain_b;
}

}  // namespace league
