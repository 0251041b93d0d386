/*
 * Checks that league settings survive the trip from JSON to settings and back, and that values out
 * of range are refused with the expected words. Most tests start from one small valid league and
 * change a member or two, so a failure points at that change. Two tables drive the refusals: one
 * through the whole reader, the other comparing the flag reader with the JSON reader on the same
 * number. The last test pins the limit on the size of a round from both sides.
 */
#include "league/league_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace league {
namespace {

// Has neither "sprt" nor "folder", the two optional members, so a test that needs one adds it. The
// int literals are stored as signed numbers and take the signed branch of wholeFromJson.
nlohmann::json aLeague() {
  return {{"seed", 3},
          {"bots",
           {{{"name", "first"}, {"command", "true"}}, {{"name", "second"}, {"command", "true"}}}},
          {"games", 4},
          {"players_per_game", 2},
          {"ticks", 40},
          {"clock", "lockstep"}};
}

TEST(LeagueSettingsTest, ALeagueAsItsFlagsWriteItIsRead) {
  nlohmann::json held = aLeague();
  // The whole numbers 0 and 10 are given on purpose to members read as doubles: an integer must do
  // for a real.
  held["sprt"] = {{"elo0", 0}, {"elo1", 10}, {"alpha", 0.05}, {"beta", 0.05}};
  LeagueSettings settings;
  std::string error;
  ASSERT_TRUE(settingsFromJson(held, &settings, &error)) << error;
  EXPECT_EQ(settings.seed, 3u);
  EXPECT_EQ(settings.games, 4);
  EXPECT_EQ(settings.players_per_game, 2);
  EXPECT_EQ(settings.ticks, 40);
  ASSERT_EQ(settings.bots.size(), 2u);
  EXPECT_EQ(settings.bots[1].name, "second");
  EXPECT_TRUE(settings.ab);
  EXPECT_EQ(settings.elo1, 10);
}

// league.json as a league writes it, byte for byte, and read back the same.
TEST(LeagueSettingsTest, ALeagueIsWrittenAsItsLeagueJson) {
  LeagueSettings settings;
  std::string error;
  ASSERT_TRUE(settingsFromJson(aLeague(), &settings, &error)) << error;
  // The keys come out in alphabetical order, not in the order toJson lists them, because
  // nlohmann::json keeps its objects sorted by key.
  EXPECT_EQ(toJson(settings).dump(),
            R"({"bots":[{"command":"true","name":"first"},{"command":"true","name":"second"}],)"
            R"("clock":"lockstep","games":4,"players_per_game":2,"seed":3,"ticks":40})");
  settings.ab = true;
  settings.elo1 = 5;
  // elo0, alpha and beta are the defaults of LeagueSettings, since the league read above had no
  // "sprt". Doubles are dumped with a decimal point, so 5 is written as 5.0.
  EXPECT_EQ(toJson(settings)["sprt"].dump(), R"({"alpha":0.05,"beta":0.05,"elo0":0.0,"elo1":5.0})");
  LeagueSettings again;
  // Here the seed arrives as an unsigned number, as toJson stores a uint64_t, so this read also
  // covers the unsigned branch of wholeFromJson.
  ASSERT_TRUE(settingsFromJson(toJson(settings), &again, &error)) << error;
  EXPECT_TRUE(again.ab);
  EXPECT_EQ(again.elo1, 5);
  EXPECT_EQ(again.bots[1].command, "true");
}

// The folder a league started in is kept and read back; a league.json
// written before it was kept has none, and reads back as it did.
TEST(LeagueSettingsTest, TheFolderTheLeagueStartedInIsKept) {
  LeagueSettings settings;
  std::string error;
  ASSERT_TRUE(settingsFromJson(aLeague(), &settings, &error)) << error;
  EXPECT_EQ(settings.folder, "");
  // The key must be absent, not empty: an empty folder would be refused on the next read.
  EXPECT_FALSE(toJson(settings).contains(kFolderKey));
  nlohmann::json held = aLeague();
  held[kFolderKey] = "/home/someone/bots";
  // Reads into the same settings a second time, so the bots of the first read must be dropped for
  // the comparison with `held` below to pass.
  ASSERT_TRUE(settingsFromJson(held, &settings, &error)) << error;
  EXPECT_EQ(settings.folder, "/home/someone/bots");
  // Compares JSON values and not text: the seed is unsigned on one side and signed on the other,
  // and nlohmann::json counts equal numbers of different types as equal.
  EXPECT_EQ(toJson(settings), held);
  // Neither the folder nor the ratings a run ended with make another league.
  nlohmann::json ended = held;
  ended[kFolderKey] = "/elsewhere";
  ended[kRatingsKey] = {{"games", 4}};
  // One side has a folder and ratings and the other has neither, so being absent must count the
  // same as being different.
  EXPECT_TRUE(sameLeague(ended, aLeague()));
  // The contrast to the check above: ticks of 41 against 40 do make another league, so the
  // comparison is not simply ignoring every difference.
  ended["ticks"] = 41;
  EXPECT_FALSE(sameLeague(ended, aLeague()));
}

TEST(LeagueSettingsTest, NumbersNoFlagAcceptsAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(nlohmann::json*);
    // May be just the start of the message, where the range text is already covered by another
    // case.
    const char* message;
  };
  const Case cases[] = {
      {"games 2^31-1", [](nlohmann::json* l) { (*l)["games"] = 2147483647; },
       "bad value for games: 2147483647 (a whole number from 1 to 1000000)"},
      {"games 0", [](nlohmann::json* l) { (*l)["games"] = 0; }, "bad value for games: 0"},
      {"games 2^64-1", [](nlohmann::json* l) { (*l)["games"] = 18446744073709551615ull; },
       "bad value for games: 18446744073709551615"},
      {"games as text", [](nlohmann::json* l) { (*l)["games"] = "4"; },
       "bad value for games: \"4\""},
      {"games 4.5", [](nlohmann::json* l) { (*l)["games"] = 4.5; }, "bad value for games: 4.5"},
      {"no games", [](nlohmann::json* l) { l->erase("games"); }, "bad value for games: missing"},
      // Would spin for ever in the schedule.
      {"players_per_game 0", [](nlohmann::json* l) { (*l)["players_per_game"] = 0; },
       "bad value for players_per_game: 0 (a whole number from 2 to 16)"},
      // Would make a vector of a negative size.
      {"players_per_game -3", [](nlohmann::json* l) { (*l)["players_per_game"] = -3; },
       "bad value for players_per_game: -3"},
      {"players_per_game 17", [](nlohmann::json* l) { (*l)["players_per_game"] = 17; },
       "bad value for players_per_game: 17"},
      {"ticks 0", [](nlohmann::json* l) { (*l)["ticks"] = 0; }, "bad value for ticks: 0"},
      {"seed -1", [](nlohmann::json* l) { (*l)["seed"] = -1; }, "bad value for seed: -1"},
      {"seed 2^32", [](nlohmann::json* l) { (*l)["seed"] = 4294967296ll; },
       "bad value for seed: 4294967296"},
      {"clock", [](nlohmann::json* l) { (*l)["clock"] = "fast"; },
       "bad value for clock: fast (lockstep or realtime)"},
      {"alpha",
       [](nlohmann::json* l) {
         (*l)["sprt"] = {{"elo0", 0}, {"elo1", 10}, {"alpha", 0.9}, {"beta", 0.05}};
       },
       "bad value for alpha: 0.9"},
      {"bots not a list", [](nlohmann::json* l) { (*l)["bots"] = 2; }, "bad value for bots: 2"},
      {"a bot without a command",
       [](nlohmann::json* l) {
         (*l)["bots"][1] = {{"name", "second"}, {"command", ""}};
       },
       "bad value for bots"},
      {"a bot's name with =",
       [](nlohmann::json* l) {
         (*l)["bots"][1] = {{"name", "a=b"}, {"command", "true"}};
       },
       "bad value for bots"},
      // Every group of 8 out of 40 bots is C(40, 8) = 76904685 groups.
      {"a round too large",
       [](nlohmann::json* l) {
         // 38 more on top of the two of aLeague make the 40 bots that the message counts.
         for (int i = 0; i < 38; ++i) {
           (*l)["bots"].push_back({{"name", "bot" + std::to_string(i)}, {"command", "true"}});
         }
         (*l)["players_per_game"] = 8;
       },
       "40 bots, 8 a game, make rounds of more than 1000000 games"},
      {"a folder that is not absolute", [](nlohmann::json* l) { (*l)["folder"] = "home/bots"; },
       "bad value for folder: \"home/bots\" (an absolute path)"},
      {"an empty folder", [](nlohmann::json* l) { (*l)["folder"] = ""; },
       "bad value for folder: \"\""},
      {"a folder that is no text", [](nlohmann::json* l) { (*l)["folder"] = 7; },
       "bad value for folder: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh league for each case, so that one change cannot cause the refusal expected of the
    // next.
    nlohmann::json held = aLeague();
    c.change(&held);
    LeagueSettings settings;
    std::string error;
    EXPECT_FALSE(settingsFromJson(held, &settings, &error));
    // rfind with position 0 can match only at the start, so this asks that the error begin with
    // the file's name.
    EXPECT_EQ(error.rfind("league.json: ", 0), 0u) << error;
    // Searched for anywhere, since the alpha case has "sprt: " between the file's name and the
    // message.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(LeagueSettingsTest, AFlagAndTheFileAreCheckedAlike) {
  struct Case {
    const WholeRange* range;
    const char* text;
  };
  // Each number lies outside its range, some just past an end: 100000001 ticks is one over the
  // limit, and a seed of 4294967296 is one over 0xFFFFFFFF.
  const Case cases[] = {{&kGamesRange, "2147483647"}, {&kGamesRange, "0"},
                        {&kPlayersPerGameRange, "0"}, {&kPlayersPerGameRange, "-3"},
                        {&kTicksRange, "100000001"},  {&kSeedRange, "4294967296"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range->flag) + " " + c.text);
    long long value = 0;
    std::string flag_error, file_error;
    EXPECT_FALSE(wholeFromFlag(*c.range, c.text, &value, &flag_error));
    // The text becomes a real JSON number, since wholeFromJson would refuse a string whatever its
    // value and the range would go untested.
    const nlohmann::json object = {{c.range->key, std::stoll(c.text)}};
    EXPECT_FALSE(wholeFromJson(*c.range, object, &value, &file_error));
    // The same words, the flag's name in place of the key's.
    EXPECT_EQ(flag_error.substr(flag_error.find(':')), file_error.substr(file_error.find(':')));
  }
  long long value = 0;
  std::string error;
  // The upper bound itself is accepted: the ranges include both ends.
  EXPECT_TRUE(wholeFromJson(kGamesRange, {{"games", 1000000}}, &value, &error)) << error;
  EXPECT_EQ(value, 1000000);
}

TEST(LeagueSettingsTest, RoundsUpToTheLimitAreAllowed) {
  std::string error;
  EXPECT_TRUE(checkRoundSize(1000, 2, &error)) << error;  // 999000 games a round
  // 1001 bots make 500500 pairs, which is under the limit; it is the 2 rotations of each pair that
  // take the round over it.
  EXPECT_FALSE(checkRoundSize(1001, 2, &error));          // 1001000
  // One group in 16 rotations is 16 games, though the running count climbs to C(16, 8) = 12870 on
  // the way and falls back to 1.
  EXPECT_TRUE(checkRoundSize(16, 16, &error)) << error;
  // The smallest round: one pair in 2 rotations, so 2 games.
  EXPECT_TRUE(checkRoundSize(2, 2, &error)) << error;
}

}  // namespace
}  // namespace league
