#include "arena/replay/replay_restore.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "arena/game/decimal.h"
#include "arena/game/protocol.h"
#include "arena/game/simulation.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_reader.h"

namespace arena {

namespace {

// A whole number of the replay that an int holds. Anything else (a
// fraction, 1e300, a string) throws std::domain_error, taken as a record not
// of the format's shape, so that no value of the file reaches a conversion
// that is not defined for it.
int wholeInt(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX)) {
      return static_cast<int>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number >= INT_MIN && number <= INT_MAX) return static_cast<int>(number);
  }
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  throw std::domain_error("a whole number is needed, not " + text);
}

// The field `key` of `object` as an int, or `otherwise` when it is missing
// or no whole number an int holds.
int intField(const nlohmann::json& object, const char* key, int otherwise) {
  if (!object.is_object()) return otherwise;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return otherwise;
  try {
    return wholeInt(*found);
  } catch (const std::domain_error&) {
    return otherwise;
  }
}

const char* kindName(Kind kind) { return kind == Kind::THUNDERSTORM ? "THUNDERSTORM" : "RAINCLOUD"; }

// Whether a number of the record is the world's value as the replay writes
// it: rounded to hundredths, or null for a value that is not finite. Compared
// with a margin far below a hundredth, so that a reader's last bit does not
// count.
bool sameNumber(const nlohmann::json& recorded, double value) {
  if (!std::isfinite(value)) return recorded.is_null();
  if (!recorded.is_number()) return false;
  const double rounded = roundedToHundredths(value);
  return std::fabs(recorded.get<double>() - rounded) <= 1e-6 * std::fmax(1.0, std::fabs(rounded));
}

// Whether the clouds of `record` are those of `world`; `error` names the
// first that is not.
bool matches(const Simulation& world, const nlohmann::json& record, std::string* error) {
  const std::string tick = "tick " + std::to_string(world.tickNumber());
  const nlohmann::json& clouds = record.at("clouds");
  const std::vector<WorldCloud>& now = world.clouds();
  if (!clouds.is_array() || clouds.size() != now.size()) {
    *error = "the replay does not repeat: at " + tick + " it holds " +
             std::to_string(clouds.is_array() ? clouds.size() : 0) + " clouds, the game " +
             std::to_string(now.size());
    return false;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const WorldCloud& cloud = now[i];
    const nlohmann::json& shown = clouds[i];
    const bool same = intField(shown, "id", -1) == cloud.id &&
                      shown.value("kind", "") == kindName(cloud.kind) &&
                      intField(shown, "owner", -2) == cloud.owner &&
                      sameNumber(shown.value("vapour", nlohmann::json()), cloud.vapour) &&
                      sameNumber(shown.value("vx", nlohmann::json()), cloud.vx) &&
                      sameNumber(shown.value("vy", nlohmann::json()), cloud.vy) &&
                      sameNumber(shown.value("x", nlohmann::json()), cloud.x) &&
                      sameNumber(shown.value("y", nlohmann::json()), cloud.y);
    if (!same) {
      *error = "the replay does not repeat: at " + tick + " its cloud " + shown.dump() +
               " is not the game's cloud " + std::to_string(cloud.id) +
               " (a replay of other rules than this arena's, or damaged)";
      return false;
    }
  }
  return true;
}

// Applies the WIND commands of `record` to `world`, each as the arena did,
// and checks that each got the reply recorded.
bool applyCommands(Simulation* world, const nlohmann::json& record, int players, std::string* error) {
  for (const nlohmann::json& command : record.at("commands")) {
    const int player = wholeInt(command.at("player"));
    const std::string line = command.at("command").get<std::string>();
    const Command parsed = parseCommand(line);
    if (player < 0 || player >= players || parsed.type != Command::WIND) {
      *error = "tick " + record.at("tick").dump() + " holds a command that is no WIND of a player: " +
               command.dump();
      return false;
    }
    std::string reply = windReply(world->applyWind(player, parsed.dx, parsed.dy));
    reply.pop_back();
    if (reply != command.value("result", "")) {
      *error = "the replay does not repeat: at tick " + record.at("tick").dump() + " \"" + line +
               "\" of player " + std::to_string(player + 1) + " got \"" + reply + "\", not \"" +
               command.value("result", "") + "\"";
      return false;
    }
  }
  return true;
}

// Players whose clouds the record shows without them left the game then:
// their clouds drift on ownerless.
void takeDepartures(Simulation* world, const nlohmann::json& record, int players) {
  for (int player = 0; player < players; ++player) {
    const WorldCloud* cloud = world->cloudOf(player);
    if (cloud == nullptr) continue;
    for (const nlohmann::json& shown : record.at("clouds")) {
      if (intField(shown, "id", -1) == cloud->id) {
        if (intField(shown, "owner", player) != player) world->releasePlayer(player);
        break;
      }
    }
  }
}

std::unique_ptr<RestoredGame> restore(const std::string& path, int tick, int depth,
                                      std::string* error) {
  ReplayReader reader;
  if (!reader.open(path, error)) return nullptr;
  const std::vector<int>& ticks = reader.ticks();
  if (ticks.empty()) {
    *error = path + " holds no tick";
    return nullptr;
  }
  if (tick < ticks.front() || tick > ticks.back()) {
    *error = "tick " + std::to_string(tick) + " is out of the replay's range: it holds ticks " +
             std::to_string(ticks.front()) + " to " + std::to_string(ticks.back());
    return nullptr;
  }
  auto game = std::make_unique<RestoredGame>();
  game->replay = path;
  game->tick = tick;
  try {
    const nlohmann::json& header = reader.header();
    if (!header.at("seed").is_number_unsigned()) {
      *error = "the replay's header gives seed " + header.at("seed").dump() +
               ", not a whole number from 0";
      return nullptr;
    }
    game->seed = header.at("seed").get<std::uint64_t>();
    game->clock = header.value("clock", "lockstep");
    if (!rulesFromJson(header.value("rules", nlohmann::json()), &game->rules, error)) {
      return nullptr;
    }
    for (const nlohmann::json& player : header.at("players")) {
      RestoredPlayer restored;
      restored.number = static_cast<int>(game->players.size());
      restored.name = player.value("name", "");
      restored.cloud_id = wholeInt(player.at("cloud"));
      restored.bot = player.value("bot", "");
      game->players.push_back(restored);
    }
    const int players = static_cast<int>(game->players.size());
    // No more than a game of the arena's flags can hold, so that a replay
    // made by hand cannot ask for a world beyond them.
    const Rules& rules = game->rules;
    if (players < 1 || rules.rainclouds > kMaxClouds - players ||
        !(rules.width >= 1 && rules.width <= 1e6 && rules.height >= 1 && rules.height <= 1e6)) {
      *error = "the replay's game is beyond what the arena plays: " + std::to_string(players) +
               " players, " + std::to_string(rules.rainclouds) + " rainclouds on " +
               header.at("rules").at("width").dump() + " x " +
               header.at("rules").at("height").dump() + " (at most " +
               std::to_string(kMaxClouds) + " clouds, 1000000 x 1000000)";
      return nullptr;
    }
    // The world at the replay's first tick: drawn from the seed, or, for a
    // game that started from a tick of another replay, that replay's.
    const auto from = header.find("from");
    if (from != header.end() && from->is_object()) {
      if (depth >= kMaxRestoreDepth) {
        *error = "the replay started from a tick of another replay more than " +
                 std::to_string(kMaxRestoreDepth) + " times over";
        return nullptr;
      }
      const std::string source = from->at("replay").get<std::string>();
      const int first = wholeInt(from->at("tick"));
      std::unique_ptr<RestoredGame> before = restore(source, first, depth + 1, error);
      if (!before) {
        *error = "its game started from tick " + std::to_string(first) + " of " + source + ": " +
                 *error;
        return nullptr;
      }
      game->world = std::move(before->world);
    } else {
      game->world = std::make_unique<Simulation>(game->rules, game->seed);
      for (const RestoredPlayer& player : game->players) {
        if (game->world->addPlayer(player.number) != player.cloud_id) {
          *error = "the replay does not repeat: player " + std::to_string(player.number + 1) +
                   "'s cloud is not the one the game gives it";
          return nullptr;
        }
      }
      game->world->seedRainclouds();
    }
    Simulation& world = *game->world;
    if (world.tickNumber() != ticks.front()) {
      *error = "the replay's first tick is " + std::to_string(ticks.front()) +
               ", not the tick its game started from, " + std::to_string(world.tickNumber());
      return nullptr;
    }
    std::string why;
    const bool repeated = reader.forEachTick(
        tick,
        [&](nlohmann::json& record) {
          if (wholeInt(record.at("tick")) != world.tickNumber()) {
            if (!applyCommands(&world, record, players, &why)) return false;
            world.tick();
            if (world.tickNumber() != wholeInt(record.at("tick"))) {
              why = "the replay skips from tick " + std::to_string(world.tickNumber() - 1) +
                    " to tick " + record.at("tick").dump();
              return false;
            }
          }
          takeDepartures(&world, record, players);
          return matches(world, record, &why);
        },
        error);
    if (!repeated) {
      if (!why.empty()) *error = why;
      return nullptr;
    }
    if (world.tickNumber() != tick) {
      *error = "the replay ends before tick " + std::to_string(tick);
      return nullptr;
    }
  } catch (const nlohmann::json::exception& e) {
    *error = std::string("the replay's records are not of the format's shape: ") + e.what();
    return nullptr;
  } catch (const std::domain_error& e) {
    *error = std::string("the replay's records are not of the format's shape: ") + e.what();
    return nullptr;
  }
  for (RestoredPlayer& player : game->players) {
    player.in = game->world->cloudOf(player.number) != nullptr;
  }
  return game;
}

}  // namespace

std::unique_ptr<RestoredGame> restoreGame(const std::string& path, int tick, std::string* error) {
  // Whatever else goes wrong (memory that cannot be had) refuses the file
  // with a message, never ends the program.
  try {
    return restore(path, tick, 0, error);
  } catch (const std::exception& e) {
    *error = "cannot start from " + path + ": " + e.what();
    return nullptr;
  }
}

}  // namespace arena
