/*
 * Checks the ratings from two sides: small results written by hand, whose order, bounds and pair
 * counts can be worked out, and leagues simulated from known strengths. simulateLeague plays bots
 * of kTrueElo by the same place-by-place rule that the model assumes, and its games go to fitElo
 * or rateBots, whose output is held against those strengths. The fit is also checked against the
 * equation its optimum must satisfy, so no second fitter is needed. The random draws come from
 * fixed seeds, so the statistical tests do not pass on one run and fail on the next.
 */
#include "league/ratings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace league {
namespace {

// Turns Elo into natural log strength: 400 Elo times this is ln(10), a tenfold strength.
const double kLogPerElo = std::log(10.0) / 400.0;

// Centred on 0, as the fitted ratings are.
const std::vector<double> kTrueElo = {-150, -50, 0, 60, 140};

// Draws from the generator's integers alone, so that a seed plays the same
// games with every standard library.
double uniform01(std::mt19937_64& random) {
  // The top 53 bits over 2^53 fit a double exactly, so the result lies in [0, 1) and cannot round
  // up to 1.
  return static_cast<double>(random() >> 11) / 9007199254740992.0;
}

std::size_t uniformIndex(std::mt19937_64& random, std::size_t size) {
  // The limit is a multiple of size, and draws from it upwards are repeated, because their
  // remainders would favour the low indices. With a generator that ends at 15 and size 4 the limit
  // would be 12: 0 to 11 give each remainder three times, 12 to 15 are drawn again. The size must
  // not be 0.
  const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % size;
  std::uint64_t draw = random();
  while (draw >= limit) draw = random();
  return static_cast<std::size_t>(draw % size);
}

// Games of `players` bots drawn at random from the league, each order drawn
// place by place with chances proportional to 10^(elo / 400).
std::vector<GameResult> simulateLeague(const std::vector<double>& elo, std::size_t players,
                                       int game_count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<GameResult> games;
  std::vector<int> bots(elo.size());
  for (std::size_t i = 0; i < bots.size(); ++i) bots[i] = static_cast<int>(i);
  for (int g = 0; g < game_count; ++g) {
    for (std::size_t i = 0; i < players; ++i) {
      // The first steps of a Fisher-Yates shuffle: place i takes a random bot from i onwards, so
      // the first `players` entries are distinct and every group is equally likely. The order left
      // by earlier games does no harm to that. Needs players <= elo.size().
      std::swap(bots[i], bots[i + uniformIndex(random, bots.size() - i)]);
    }
    std::vector<int> unplaced(bots.begin(), bots.begin() + static_cast<std::ptrdiff_t>(players));
    GameResult game;
    while (!unplaced.empty()) {
      double total = 0;
      for (int bot : unplaced) total += std::pow(10.0, elo[static_cast<std::size_t>(bot)] / 400);
      double pick = uniform01(random) * total;
      // The last bot is the fallback when no earlier one uses up the pick, which also covers
      // rounding in the subtractions. With two bots of strength 1 the total is 2: a pick of 0.4
      // falls below 0 at the first bot, a pick of 1.5 leaves 0.5 and goes to the last.
      std::size_t chosen = unplaced.size() - 1;
      for (std::size_t k = 0; k + 1 < unplaced.size(); ++k) {
        pick -= std::pow(10.0, elo[static_cast<std::size_t>(unplaced[k])] / 400);
        if (pick < 0) {
          chosen = k;
          break;
        }
      }
      game.order.push_back(unplaced[chosen]);
      // A placed bot leaves the draw, so the next total covers only those still unplaced and no
      // order names a bot twice.
      unplaced.erase(unplaced.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    games.push_back(game);
  }
  return games;
}

// `times` may be 0, as in the 10 to 0 case below, and then gives no games; it must not be
// negative.
std::vector<GameResult> repeated(const std::vector<int>& order, int times) {
  return std::vector<GameResult>(static_cast<std::size_t>(times), GameResult{order});
}

std::vector<GameResult> joined(std::vector<GameResult> games, const std::vector<GameResult>& more) {
  games.insert(games.end(), more.begin(), more.end());
  return games;
}

// Neighbours in the expected order must differ by more than 1 Elo, so a tie or leftover error of
// the fit cannot pass for an order. The sum is checked too, because the ratings are centred on 0.
TEST(FitEloTest, HandCasesComeOutInOrder) {
  struct Case {
    const char* name;
    int bot_count;
    std::vector<GameResult> games;
    std::vector<int> best_to_worst;
  };
  const Case kCases[] = {
      {"A wins 3 of 4", 2, joined(repeated({0, 1}, 3), repeated({1, 0}, 1)), {0, 1}},
      {"B wins 3 of 4", 2, joined(repeated({1, 0}, 3), repeated({0, 1}, 1)), {1, 0}},
      {"A wins every game", 2, repeated({0, 1}, 10), {0, 1}},
      {"one bot last in every game",
       3,
       joined(repeated({0, 2, 1}, 4), repeated({2, 0, 1}, 1)),
       {0, 2, 1}},
      // 1 and 2 win one game each; 1 places ahead of 2 in the other two.
      {"places count, not only wins",
       4,
       {{{0, 1, 2, 3}}, {{1, 0, 2, 3}}, {{2, 0, 1, 3}}},
       {0, 1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> elo = fitElo(c.bot_count, c.games);
    ASSERT_EQ(elo.size(), static_cast<std::size_t>(c.bot_count));
    double sum = 0;
    for (double value : elo) {
      EXPECT_TRUE(std::isfinite(value));
      sum += value;
    }
    EXPECT_NEAR(sum, 0, 1e-9);
    for (std::size_t k = 0; k + 1 < c.best_to_worst.size(); ++k) {
      EXPECT_GT(elo[static_cast<std::size_t>(c.best_to_worst[k])],
                elo[static_cast<std::size_t>(c.best_to_worst[k + 1])] + 1);
    }
  }
}

TEST(FitEloTest, ThePriorPullsTwoBotsTogetherButNotPastEven) {
  struct Case {
    int a_wins, b_wins;
    double at_most;  // the difference the games alone would give, or a bound where infinite
  };
  // Three wins to one alone would put the bots 400 * log10(3) = 190.8 Elo apart. Without a loss
  // the games alone give no finite answer, so the bound is 400 * log10(n + 1) on each side of the
  // centre: 833 Elo for ten wins, well above the 480 or so at the mode.
  const Case kCases[] = {
      {3, 1, 400 * std::log10(3.0)},   {30, 10, 400 * std::log10(3.0)},     {2, 2, 0},
      {10, 0, 800 * std::log10(11.0)}, {1000, 0, 800 * std::log10(1001.0)},
  };
  // Starts at 0 so that the first 3 to 1 record passes by being positive. The cases must keep the
  // smaller record before the larger, as each is compared with the one before.
  double last_for_three_to_one = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.a_wins) + " to " + std::to_string(c.b_wins));
    const std::vector<double> elo =
        fitElo(2, joined(repeated({0, 1}, c.a_wins), repeated({1, 0}, c.b_wins)));
    const double difference = elo[0] - elo[1];
    EXPECT_TRUE(std::isfinite(difference));
    // With two bots centred on 0, the ratings mirror each other.
    EXPECT_NEAR(elo[0], -elo[1], 1e-9);
    if (c.a_wins == c.b_wins) {
      EXPECT_NEAR(difference, 0, 1e-6);
    } else {
      EXPECT_GT(difference, 0);
      EXPECT_LT(difference, c.at_most);
    }
    if (c.a_wins == 3 * c.b_wins && c.b_wins > 0) {
      // More games of the same record: less pull.
      EXPECT_GT(difference, last_for_three_to_one);
      last_for_three_to_one = difference;
    }
  }
  // At the mode 3 to 1 gives about 146 Elo and 30 to 10 about 185, so the larger record must
  // already be past 90 % of 190.8, which is 171.7.
  EXPECT_GT(last_for_three_to_one, 0.9 * 400 * std::log10(3.0));
}

// The fit is the mode of the posterior that ratings.h describes. At the mode
// each bot's gradient in its log strength t_i is 0:
//   g_i + 1 - 2 / (1 + e^(-t_i)) = 0,
// where g_i is the real games' part, the same for every common shift of the
// t_i, and the rest is the virtual win and loss. So each bot alone gives
// t_i = logit((1 + g_i) / 2), and with the returned ratings e_i those must
// all be e_i * ln(10) / 400 plus one shift.
TEST(FitEloTest, ReturnsTheModeOfThePosterior) {
  struct Case {
    const char* name;
    int bot_count;
    std::vector<GameResult> games;
  };
  const Case kCases[] = {
      {"A wins 3 of 4", 2, joined(repeated({0, 1}, 3), repeated({1, 0}, 1))},
      {"A wins every game", 2, repeated({0, 1}, 10)},
      {"games of three and of two", 3, {{{0, 1, 2}}, {{1, 0}}, {{2, 1, 0}}, {{0, 2}}, {{0, 1}}}},
      {"games of four", 5, simulateLeague(kTrueElo, 4, 60, 0xfeed)},
      {"games of two", 5, simulateLeague(kTrueElo, 2, 300, 0xbeef)},
  };
  RatingOptions options;
  // The check below allows 1e-7 in log strength, about 1.7e-5 Elo. A fit stops by the size of its
  // last step, and the distance still to go can be larger than that, so the tolerance is set far
  // below the allowance.
  options.tolerance = 1e-10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> elo = fitElo(c.bot_count, c.games, options);
    std::vector<double> gradient(elo.size(), 0.0);
    for (const GameResult& game : c.games) {
      // The last place is skipped: with one bot left its share is 1, and 1 - 1 adds nothing to the
      // gradient.
      for (std::size_t place = 0; place + 1 < game.order.size(); ++place) {
        double total = 0;
        for (std::size_t k = place; k < game.order.size(); ++k) {
          total += std::exp(elo[static_cast<std::size_t>(game.order[k])] * kLogPerElo);
        }
        // Each place adds 1 to the bot that took it and takes from every bot still unplaced, that
        // one included, its chance of taking it. Two equal bots in one game end at +0.5 for the
        // winner and -0.5 for the loser. The centring does not matter here, as a common shift
        // cancels in the division.
        gradient[static_cast<std::size_t>(game.order[place])] += 1;
        for (std::size_t k = place; k < game.order.size(); ++k) {
          const std::size_t bot = static_cast<std::size_t>(game.order[k]);
          gradient[bot] -= std::exp(elo[bot] * kLogPerElo) / total;
        }
      }
    }
    std::vector<double> shift(elo.size());
    for (std::size_t i = 0; i < elo.size(); ++i) {
      // The virtual games' part lies strictly between -1 and 1, so at the mode the real part must
      // too; outside that range the logit below has no value.
      ASSERT_LT(std::fabs(gradient[i]), 1);
      const double chance = (1 + gradient[i]) / 2;
      // A gradient of 0.5 gives a chance of 0.75 and a log strength of ln(3), about 191 Elo above
      // the virtual opponent. What remains after subtracting the returned rating is the shift that
      // the centring took away, which must be the same for every bot.
      shift[i] = std::log(chance / (1 - chance)) - elo[i] * kLogPerElo;
    }
    for (std::size_t i = 1; i < elo.size(); ++i) EXPECT_NEAR(shift[i], shift[0], 1e-7);
  }
}

TEST(FitEloTest, ABotWithoutGamesSitsAtThePrior) {
  // Bots 0 and 1 split their games, so all three share the virtual opponent's strength.
  const std::vector<double> elo = fitElo(3, joined(repeated({0, 1}, 5), repeated({1, 0}, 5)));
  // A gradient of 0 puts a bot at log strength 0, for the idle bot as for the two even ones. The
  // mean is then 0 already, and the centring moves nothing.
  for (double value : elo) EXPECT_NEAR(value, 0, 1e-6);
}

TEST(PairRecordsTest, CountsEveryOrderedPair) {
  const std::vector<GameResult> kGames = {{{0, 1, 2}}, {{1, 0}}, {{2, 1, 0}}, {{0, 2}}};
  struct Case {
    int first, second;
    std::int64_t games, wins;
    double win_rate, mean_rank;
  };
  // The mean rank is the place in the whole game, not between the two bots, so the two sides of a
  // pair need not add up to 3: bots 0 and 1 have 2 and 5/3.
  const Case kCases[] = {
      {0, 1, 3, 1, 1.0 / 3, 2.0},      // ranks 1, 2, 3
      {1, 0, 3, 2, 2.0 / 3, 5.0 / 3},  // ranks 2, 1, 2
      {0, 2, 3, 2, 2.0 / 3, 5.0 / 3},  // ranks 1, 3, 1
      {2, 0, 3, 1, 1.0 / 3, 2.0},      // ranks 3, 1, 2
      {1, 2, 2, 1, 0.5, 2.0},          // ranks 2, 2
      {2, 1, 2, 1, 0.5, 2.0},          // ranks 3, 1
      {0, 0, 0, 0, 0, 0},
      {3, 0, 0, 0, 0, 0},  // bot 3 never played
      {1, 3, 0, 0, 0, 0},
  };
  const std::vector<std::vector<PairRecord>> pairs = pairRecords(4, kGames);
  RatingOptions options;
  options.bootstrap_samples = 10;
  const RatingTable table = rateBots(4, kGames, options);
  ASSERT_EQ(pairs.size(), 4u);
  ASSERT_EQ(table.pairs.size(), 4u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + " against " + std::to_string(c.second));
    // rateBots must report the pairs of the real games, not of its resamples, so its table is held
    // to the same figures as pairRecords.
    for (const auto* from : {&pairs, &table.pairs}) {
      const PairRecord& got =
          (*from)[static_cast<std::size_t>(c.first)][static_cast<std::size_t>(c.second)];
      EXPECT_EQ(got.games, c.games);
      EXPECT_EQ(got.wins, c.wins);
      EXPECT_DOUBLE_EQ(got.win_rate, c.win_rate);
      EXPECT_DOUBLE_EQ(got.mean_rank, c.mean_rank);
    }
  }
}

TEST(RatingsInputTest, RejectsWhatIsNotAGame) {
  struct Case {
    const char* name;
    int bot_count;
    std::vector<GameResult> games;
  };
  // Several cases put a valid game first, so a check of the first game alone would not pass. The
  // negative count comes without games and must be refused by itself.
  const Case kCases[] = {
      {"negative bot count", -1, {}},          {"a bot past the count", 2, {{{0, 1}}, {{0, 2}}}},
      {"a negative bot", 2, {{{-1, 0}}}},      {"a bot twice", 3, {{{0, 1}}, {{2, 1, 2}}}},
      {"a game of one", 2, {{{0, 1}}, {{1}}}}, {"an empty game", 2, {{{}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(fitElo(c.bot_count, c.games), std::invalid_argument);
    EXPECT_THROW(pairRecords(c.bot_count, c.games), std::invalid_argument);
    EXPECT_THROW(rateBots(c.bot_count, c.games), std::invalid_argument);
  }
  RatingOptions options;
  options.bootstrap_samples = -1;
  // The game is valid here, so only the negative number of resamples can cause the throw.
  EXPECT_THROW(rateBots(2, {{{0, 1}}}, options), std::invalid_argument);
}

TEST(RateBotsTest, EmptyLeaguesAndNoResamples) {
  EXPECT_TRUE(rateBots(0, {}).ratings.empty());
  // The default 1000 resamples of no games are empty as well, so both ends of the interval must be
  // exactly 0 like the rating.
  const RatingTable no_games = rateBots(3, {});
  ASSERT_EQ(no_games.ratings.size(), 3u);
  for (const Rating& rating : no_games.ratings) {
    EXPECT_EQ(rating.elo, 0);
    EXPECT_EQ(rating.low, 0);
    EXPECT_EQ(rating.high, 0);
  }
  RatingOptions options;
  options.bootstrap_samples = 0;
  const RatingTable table = rateBots(5, simulateLeague(kTrueElo, 2, 100, 7), options);
  for (const Rating& rating : table.ratings) {
    EXPECT_EQ(rating.low, rating.elo);
    EXPECT_EQ(rating.high, rating.elo);
  }
}

TEST(RateBotsTest, TheSeedDecidesTheIntervals) {
  const std::vector<GameResult> games = simulateLeague(kTrueElo, 3, 200, 11);
  RatingOptions options;
  options.bootstrap_samples = 100;
  options.seed = 5;
  const RatingTable first = rateBots(5, games, options);
  const RatingTable again = rateBots(5, games, options);
  options.seed = 6;
  const RatingTable other = rateBots(5, games, options);
  bool any_differs = false;
  for (std::size_t i = 0; i < kTrueElo.size(); ++i) {
    EXPECT_EQ(first.ratings[i].low, again.ratings[i].low);
    EXPECT_EQ(first.ratings[i].high, again.ratings[i].high);
    // The rating comes from the games themselves, not from a resample, so the seed must not touch
    // it.
    EXPECT_EQ(first.ratings[i].elo, other.ratings[i].elo);
    // One bot's low end may happen to agree under two seeds, so a difference in any bot is enough.
    any_differs = any_differs || first.ratings[i].low != other.ratings[i].low;
  }
  EXPECT_TRUE(any_differs);
}

TEST(RateBotsTest, RecoversSimulatedStrengths) {
  struct Case {
    std::size_t players;
    int games;
    std::uint64_t seed;
  };
  // Both kinds give a bot about 800 games on average: 2000 * 2 / 5 and 1000 * 4 / 5.
  const Case kCases[] = {{2, 2000, 0x2a}, {4, 1000, 0x2b}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.players) + " players a game");
    const RatingTable table = rateBots(5, simulateLeague(kTrueElo, c.players, c.games, c.seed));
    EXPECT_TRUE(table.converged);
    ASSERT_EQ(table.ratings.size(), kTrueElo.size());
    for (std::size_t i = 0; i < kTrueElo.size(); ++i) {
      SCOPED_TRACE("bot " + std::to_string(i));
      const Rating& rating = table.ratings[i];
      EXPECT_LE(rating.low, kTrueElo[i]);
      EXPECT_GE(rating.high, kTrueElo[i]);
      EXPECT_LE(rating.low, rating.elo);
      EXPECT_GE(rating.high, rating.elo);
      // A 95 % interval of a few hundred games a bot, not of a handful.
      EXPECT_LT(rating.high - rating.low, 150);
    }
  }
}

// Over many leagues, the intervals hold the true strengths about as often as
// they claim. 5 bots in each of 20 leagues: 100 intervals a kind of game,
// of which about 95 should hold; fewer than 85 would be 4.6 standard
// deviations short.
TEST(RateBotsTest, IntervalsHoldTheTrueStrengthsAsOftenAsTheyClaim) {
  struct Case {
    std::size_t players;
    int games;
    std::uint64_t seed;
  };
  const Case kCases[] = {{2, 600, 0x1000}, {4, 300, 0x2000}};
  const int kLeagues = 20;
  RatingOptions options;
  options.bootstrap_samples = 300;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.players) + " players a game");
    int held = 0, intervals = 0;
    for (int league = 0; league < kLeagues; ++league) {
      // Each league gets its own seed, used for its games and its resampling alike. The two kinds
      // start far enough apart that their 20 seeds do not overlap.
      options.seed = c.seed + static_cast<std::uint64_t>(league);
      const RatingTable table =
          rateBots(5, simulateLeague(kTrueElo, c.players, c.games, options.seed), options);
      for (std::size_t i = 0; i < kTrueElo.size(); ++i) {
        ++intervals;
        if (table.ratings[i].low <= kTrueElo[i] && kTrueElo[i] <= table.ratings[i].high) ++held;
      }
    }
    RecordProperty("held_of_100_with_" + std::to_string(c.players), held);
    // Only too few hits fail; intervals that are too wide would pass here.
    EXPECT_GE(held, 85) << "of " << intervals;
  }
}

TEST(RateBotsTest, IntervalsShrinkWithMoreGames) {
  RatingOptions options;
  options.bootstrap_samples = 300;
  const RatingTable few = rateBots(5, simulateLeague(kTrueElo, 2, 400, 0x77), options);
  const RatingTable many = rateBots(5, simulateLeague(kTrueElo, 2, 3200, 0x78), options);
  for (std::size_t i = 0; i < kTrueElo.size(); ++i) {
    SCOPED_TRACE("bot " + std::to_string(i));
    const double few_width = few.ratings[i].high - few.ratings[i].low;
    const double many_width = many.ratings[i].high - many.ratings[i].low;
    EXPECT_GT(many_width, 0);
    // Eight times the games: about 1 / sqrt(8) = 0.35 of the width.
    EXPECT_LT(many_width, 0.5 * few_width);
    // The lower bound catches intervals that shrink faster than the extra games justify.
    EXPECT_GT(many_width, 0.2 * few_width);
  }
}

}  // namespace
}  // namespace league
