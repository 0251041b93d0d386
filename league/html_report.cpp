/*
 * Writes a league's finished games as one HTML page, with its style sheet and SVG charts inline.
 * Control enters at writeHtmlReport, which sorts the games by number, fits the ratings, and then
 * has one helper after another append its section to the same stream, so the order of the calls is
 * the order of the page. The helpers share two ways of naming a bot: its index in the league,
 * which picks its colour and its row in the rating table, and its name, which keys the counts and
 * reply times. The charts pass their values through a Scale, which maps them to SVG units and
 * picks the grid steps. Text from the league is put through escapeHtml where it is written, while
 * replayPageLink makes the relative links to replays that a caller hands in, and ratingHistory
 * refits the ratings over growing prefixes of the games.
 */
#include "league/html_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <map>
#include <numeric>
#include <sstream>

#include "arena/common/run_folder.h"
#include "arena/server/options.h"
#include "league/league_settings.h"
#include "league/report.h"
#include "league/sprt_pairs.h"

namespace league {

namespace {

// One colour a bot, by its index in the league, the same in every chart.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// The index wraps round the ten colours, so bot 12 gets the colour of bot 2. In a league of more
// than ten bots a colour alone does not tell a bot; the names beside it do.
const char* colourOf(int bot) {
  return kColours[static_cast<std::size_t>(bot) % (sizeof kColours / sizeof kColours[0])];
}

// Used for coordinates as well as for shown numbers. With one digit, -0.04 prints as "-0.0" and
// loses its sign, while -0.06 prints as "-0.1" and keeps it, since a character other than '-', '0'
// and '.' is found.
std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  std::string shown = text.str();
  // No "-0" for a value that rounds to 0.
  if (shown[0] == '-' && shown.find_first_not_of("-0.") == std::string::npos) shown.erase(0, 1);
  return shown;
}

// A JSON value of league.json as text: strings as they are, the rest as JSON.
std::string textOf(const nlohmann::json& value) {
  // dump() would put quotes round a string, which would then show on the page. The result is not
  // escaped for HTML; that is left to the caller.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// A linear scale from [low, high] onto [from, to], with round steps for an
// axis.
struct Scale {
  double low = 0, high = 1, from = 0, to = 1;
  // The 0 here sets no limit. A value of 1 or more also makes step() pass over steps that are not
  // whole.
  double least_step = 0;  // no finer steps than this
  // The value is not clamped, so one outside [low, high] lands outside [from, to]. `from` may be
  // greater than `to`, which is how the y axes are turned over. `high` must differ from `low`, or
  // this divides by zero.
  double at(double value) const { return from + (value - low) / (high - low) * (to - from); }
  // Takes the first of 1, 2, 2.5, 5 and 10 times a power of ten that is at least a sixth of the
  // span, which leaves about six steps or fewer. For a span of 116 the raw step is 19.3 and the
  // power 10; 10 is too small, so the step is 20. The span must be above 0 for the logarithm.
  double step() const {
    const double span = high - low;
    const double raw = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The multiples must stay in rising order, as the first that is large enough is taken. With
    // least_step 1 and a span of 15 the raw step is 2.5: the multiples 1 and 2 are too small, 2.5
    // is passed over as not whole, and the step is 5.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
      // Whole steps stay whole: 2.5 games would be labelled 2, 5, 8.
      if (least_step >= 1 && std::fmod(m * power, 1.0) != 0) continue;
      if (m * power >= raw) return std::max(least_step, m * power);
    }
    // Reached when whole steps are asked for and none of the multiples is whole. With least_step 1
    // and a span of 0.3, the raw step is 0.05 and the multiples run from 0.01 to 0.1, so
    // least_step itself is the answer.
    return std::max(least_step, 10 * power);
  }
};

// [low, high] widened by a margin, and to at least `least` wide.
Scale padded(double low, double high, double least) {
  // Widening about the middle keeps a flat or empty range usable: 0 to 0 with `least` 100 becomes
  // -50 to 50, and the margin of 8 % on either side makes it -58 to 58. Without it, equal values
  // would give a scale of no width.
  if (high - low < least) {
    const double middle = 0.5 * (low + high);
    low = middle - least / 2;
    high = middle + least / 2;
  }
  const double margin = 0.08 * (high - low);
  // `from` and `to` keep their defaults of 0 and 1 here; the caller sets them to the edges of its
  // drawing before it uses at().
  Scale scale;
  scale.low = low - margin;
  scale.high = high + margin;
  return scale;
}

// The grid lines and labels of an axis along x (labels below `bottom`) or y
// (labels left of `left`).
void axisX(std::ostream& out, const Scale& x, double top, double bottom) {
  const double step = x.step();
  // Starts at the first multiple of the step that is not below `low`, so the labels are round
  // numbers and 0 gets a line when it is in range. From -58 to 58 in steps of 20 the lines stand
  // at -40, -20, 0, 20 and 40.
  for (double v = std::ceil(x.low / step) * step; v <= x.high; v += step) {
    const std::string at = fixed(x.at(v), 1);
    out << "<line class=\"grid\" x1=\"" << at << "\" x2=\"" << at << "\" y1=\"" << fixed(top, 1)
        << "\" y2=\"" << fixed(bottom, 1) << "\"/>"
        << "<text class=\"tick\" x=\"" << at << "\" y=\"" << fixed(bottom + 16, 1)
        << "\" text-anchor=\"middle\">" << fixed(v, 0) << "</text>\n";
  }
}

// As axisX, with the lines lying across. `left` and `right` are SVG units, not values; a label
// ends 6 units left of the frame, and its baseline is 4 units below the line so that the text
// looks centred on it.
void axisY(std::ostream& out, const Scale& y, double left, double right) {
  const double step = y.step();
  for (double v = std::ceil(y.low / step) * step; v <= y.high; v += step) {
    const std::string at = fixed(y.at(v), 1);
    // Labels have no decimals, which relies on whole steps. The rating charts span at least 116
    // Elo and so step by 20 or more; the LLR chart asks for whole steps through least_step.
    out << "<line class=\"grid\" x1=\"" << fixed(left, 1) << "\" x2=\"" << fixed(right, 1)
        << "\" y1=\"" << at << "\" y2=\"" << at << "\"/>"
        << "<text class=\"tick\" x=\"" << fixed(left - 6, 1) << "\" y=\"" << fixed(y.at(v) + 4, 1)
        << "\" text-anchor=\"end\">" << fixed(v, 0) << "</text>\n";
  }
}

// Bots by rating, best first.
std::vector<int> byRating(const RatingTable& table) {
  // Holds bot indexes, not ratings. The sort is stable, so bots with equal ratings stay in the
  // league's order and the page comes out the same for the same table.
  std::vector<int> order(table.ratings.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return table.ratings[a].elo > table.ratings[b].elo; });
  return order;
}

// One row a bot, in the order given, with its rating as a dot on a bar from the low to the high
// end of its interval. The table must hold a rating for each bot, at the bot's index in the
// league.
void intervalChart(std::ostream& out, const std::vector<std::string>& bots,
                   const RatingTable& table, const std::vector<int>& order) {
  // Starting both at 0 keeps 0 within the scale, so the zero line below falls inside the chart
  // even when all ratings lie on one side. The rating itself is taken in too, in case it lies
  // outside its interval.
  double low = 0, high = 0;
  std::size_t longest = 4;
  for (std::size_t i = 0; i < bots.size(); ++i) {
    low = std::min({low, table.ratings[i].low, table.ratings[i].elo});
    high = std::max({high, table.ratings[i].high, table.ratings[i].elo});
    longest = std::max(longest, bots[i].size());
  }
  const double width = 760, row = 28, top = 12;
  // Room for the names: a longest name of 10 bytes gives 91 units, and from 33 bytes on the cap of
  // 260 holds, so that long names cannot squeeze out the bars. The length is counted in bytes of
  // the unescaped name.
  const double left = std::min(260.0, 16.0 + 7.5 * static_cast<double>(longest));
  const double bottom = top + row * static_cast<double>(bots.size());
  Scale x = padded(low, high, 100);
  x.from = left;
  x.to = width - 20;
  out << "<svg id=\"intervals\" class=\"chart\" viewBox=\"0 0 " << fixed(width, 0) << " "
      << fixed(bottom + 40, 0) << "\" width=\"" << fixed(width, 0) << "\" role=\"img\">\n"
      << "<title>Ratings with their 95 % intervals</title>\n";
  axisX(out, x, top, bottom);
  const std::string zero = fixed(x.at(0), 1);
  out << "<line class=\"zero\" x1=\"" << zero << "\" x2=\"" << zero << "\" y1=\"" << fixed(top, 1)
      << "\" y2=\"" << fixed(bottom, 1) << "\"/>\n";
  out << "<text class=\"tick\" x=\"" << fixed((left + width - 20) / 2, 1) << "\" y=\""
      << fixed(bottom + 34, 1) << "\" text-anchor=\"middle\">Elo</text>\n";
  double y = top + row / 2;
  // `order` sets only the row; the rating, name and colour are looked up by the bot's index in the
  // league.
  for (int bot : order) {
    const Rating& rating = table.ratings[bot];
    const std::string name = escapeHtml(bots[bot]);
    const std::string at = fixed(y, 1);
    const std::string from = fixed(x.at(rating.low), 1), to = fixed(x.at(rating.high), 1);
    out << "<g class=\"interval\" data-bot=\"" << name << "\" data-elo=\"" << fixed(rating.elo, 1)
        << "\" data-low=\"" << fixed(rating.low, 1) << "\" data-high=\"" << fixed(rating.high, 1)
        << "\" stroke=\"" << colourOf(bot) << "\" fill=\"" << colourOf(bot) << "\">"
        << "<title>" << name << ": " << fixed(rating.elo, 0) << " Elo, 95 % interval ["
        << fixed(rating.low, 0) << ", " << fixed(rating.high, 0) << "]</title>"
        << "<text class=\"name\" x=\"" << fixed(left - 10, 1) << "\" y=\"" << fixed(y + 4, 1)
        << "\" text-anchor=\"end\" stroke=\"none\">" << name << "</text>"
        << "<line x1=\"" << from << "\" x2=\"" << to << "\" y1=\"" << at << "\" y2=\"" << at
        << "\" stroke-width=\"3\"/>"
        << "<line x1=\"" << from << "\" x2=\"" << from << "\" y1=\"" << fixed(y - 6, 1)
        << "\" y2=\"" << fixed(y + 6, 1) << "\" stroke-width=\"2\"/>"
        << "<line x1=\"" << to << "\" x2=\"" << to << "\" y1=\"" << fixed(y - 6, 1) << "\" y2=\""
        << fixed(y + 6, 1) << "\" stroke-width=\"2\"/>"
        << "<circle cx=\"" << fixed(x.at(rating.elo), 1) << "\" cy=\"" << at
        << "\" r=\"5\" stroke=\"#fff\"/></g>\n";
    y += row;
  }
  out << "</svg>\n";
}

// The scales of a chart of lines, drawn as lineChart lays them out.
struct LineChart {
  Scale x, y;
};

// Opens the SVG `id` of a chart of lines `height` high, over 0 to `x_high`
// in whole steps along x, named `x_label`, and values from `low` to `high`
// (padded, at least `least` apart, in steps of `least_step` or more) along
// y: its frame, its grid and its labels. The caller closes it.
LineChart lineChart(std::ostream& out, const char* id, const char* title, double height,
                    double x_high, const char* x_label, double low, double high, double least,
                    double least_step) {
  // The 40 units under the frame hold the tick labels and the name of the x axis. With a height of
  // 320 the frame runs from 12 to 280.
  const double width = 760, left = 56, right = 20, top = 12, bottom = height - 40;
  LineChart chart;
  chart.y = padded(low, high, least);
  // SVG's y grows downwards, so the low end of the values goes to the bottom edge and the high end
  // to the top; swapping them would turn the chart upside down.
  chart.y.from = bottom;
  chart.y.to = top;
  chart.y.least_step = least_step;
  chart.x.low = 0;
  // At least 1, so that a chart of no games or pairs still has a scale of some width. The x axis
  // is not padded: 0 sits on the left edge and the last point on the right.
  chart.x.high = std::max(1.0, x_high);
  chart.x.least_step = 1;
  chart.x.from = left;
  chart.x.to = width - right;
  // `id`, `title` and `x_label` go out unescaped, so they must be plain text of the program's own
  // and not names from a league.
  out << "<svg id=\"" << id << "\" class=\"chart\" viewBox=\"0 0 " << fixed(width, 0) << " "
      << fixed(height, 0) << "\" width=\"" << fixed(width, 0) << "\" role=\"img\">\n"
      << "<title>" << title << "</title>\n";
  axisY(out, chart.y, left, width - right);
  axisX(out, chart.x, top, bottom);
  out << "<text class=\"tick\" x=\"" << fixed((left + width - right) / 2, 1) << "\" y=\""
      << fixed(bottom + 34, 1) << "\" text-anchor=\"middle\">" << x_label << "</text>\n";
  return chart;
}

// One line a bot through its rating at each point of the history, and a legend in the same order.
// `history` must not be empty, as its last point gives the width, and each point needs a rating
// for each bot.
void historyChart(std::ostream& out, const std::vector<std::string>& bots,
                  const std::vector<RatingPoint>& history, const std::vector<int>& order) {
  double low = 0, high = 0;
  for (const RatingPoint& point : history) {
    for (double elo : point.elo) {
      low = std::min(low, elo);
      high = std::max(high, elo);
    }
  }
  const LineChart chart = lineChart(out, "history", "Ratings as the games accumulate", 320,
                                    history.back().games, "games rated", low, high, 100, 0);
  const Scale &x = chart.x, &y = chart.y;
  for (int bot : order) {
    const std::string name = escapeHtml(bots[bot]);
    out << "<polyline class=\"history\" data-bot=\"" << name << "\" data-points=\""
        << history.size() << "\" fill=\"none\" stroke=\"" << colourOf(bot)
        << "\" stroke-width=\"2\" points=\"";
    for (std::size_t p = 0; p < history.size(); ++p) {
      // Points are placed by the number of games rated, not by their position in the history, so a
      // shorter last step is drawn shorter.
      out << (p == 0 ? "" : " ") << fixed(x.at(history[p].games), 1) << ","
          << fixed(y.at(history[p].elo[bot]), 1);
    }
    out << "\"><title>" << name << "</title></polyline>\n";
  }
  out << "</svg>\n<p class=\"legend\">";
  for (int bot : order) {
    out << "<span><i style=\"background:" << colourOf(bot) << "\"></i>" << escapeHtml(bots[bot])
        << "</span> ";
  }
  out << "</p>\n";
}

// Joins three sources on a bot: its rating by index, and its counts and its command by name.
// `counts` is not const because looking up a bot that has no entry adds one, with which its row is
// then filled.
void ratingsTable(std::ostream& out, const std::vector<std::string>& bots,
                  const nlohmann::json& league, const RatingTable& table,
                  const std::vector<int>& order, std::map<std::string, BotCounts>& counts) {
  std::map<std::string, std::string> commands;
  if (league.contains("bots") && league["bots"].is_array()) {
    for (const auto& bot : league["bots"]) {
      if (bot.is_object() && bot.contains("name") && bot.contains("command")) {
        // Keyed by the same text as the bots' names. An entry lacking a name or a command is
        // passed over, and its bot's command cell stays empty.
        commands[textOf(bot["name"])] = textOf(bot["command"]);
      }
    }
  }
  out << "<table id=\"ratings\">\n<tr><th>rank</th><th>bot</th><th>elo</th><th>95 % "
         "interval</th><th>games</th><th>wins</th><th>crashes</th><th>time-outs</th>"
         "<th>dropped</th><th>stopped by a limit</th><th>command</th></tr>\n";
  int place = 0;
  for (int bot : order) {
    const Rating& rating = table.ratings[bot];
    const BotCounts& count = counts[bots[bot]];
    // The rank is the position in the order, so two bots with equal ratings still get consecutive
    // ranks.
    out << "<tr class=\"bot\" data-bot=\"" << escapeHtml(bots[bot]) << "\"><td>" << ++place
        << "</td><td class=\"name\"><i style=\"background:" << colourOf(bot) << "\"></i>"
        << escapeHtml(bots[bot]) << "</td><td class=\"elo\">" << fixed(rating.elo, 0)
        << "</td><td class=\"interval\">[" << fixed(rating.low, 0) << ", " << fixed(rating.high, 0)
        << "]</td><td class=\"games\">" << count.played << "</td><td class=\"wins\">" << count.wins
        << "</td><td class=\"crashes\">" << count.crashes << "</td><td class=\"timeouts\">"
        << count.timeouts << "</td><td class=\"dropped\">" << count.dropped
        << "</td><td class=\"limits\">" << count.limits << "</td><td class=\"command\"><code>"
        << escapeHtml(commands[bots[bot]]) << "</code></td></tr>\n";
  }
  out << "</table>\n";
  if (!table.converged) out << "<p class=\"note\">Some fits stopped at their iteration cap.</p>\n";
}

// The bots' reply times, in the order of their ratings.
void repliesTable(std::ostream& out, const std::vector<std::string>& bots,
                  const std::vector<GameRecord>& games, const std::vector<int>& order) {
  const std::map<std::string, BotReplies> replies = replyTimes(games);
  if (replies.empty()) {
    out << "<p>No game measured its replies.</p>\n";
    return;
  }
  out << "<table id=\"replies\">\n<tr><th>bot</th><th>games</th><th>median ms</th><th>99 % of "
         "games under, ms</th><th>slowest ms</th></tr>\n";
  for (int bot : order) {
    const auto it = replies.find(bots[bot]);
    // A bot without measured replies gets no row, so this table may be shorter than the table of
    // ratings.
    if (it == replies.end()) continue;
    out << "<tr class=\"bot\" data-bot=\"" << escapeHtml(bots[bot]) << "\"><td class=\"name\">"
        << escapeHtml(bots[bot]) << "</td><td>" << it->second.games << "</td><td class=\"median\">"
        << fixed(it->second.median_ms, 1) << "</td><td class=\"slow\">"
        << fixed(it->second.slow_ms, 1) << "</td><td class=\"slowest\">"
        << fixed(it->second.slowest_ms, 1) << "</td></tr>\n";
  }
  out << "</table>\n";
}

// Rows and columns follow the same order, best bot first, so the diagonal is each bot against
// itself. A cell reads from its row to its column: pairs[row][column] holds how the row's bot did
// against the column's.
void pairMatrix(std::ostream& out, const std::vector<std::string>& bots, const RatingTable& table,
                const std::vector<int>& order) {
  out << "<table id=\"matrix\">\n<tr><th></th>";
  for (int column : order) out << "<th>" << escapeHtml(bots[column]) << "</th>";
  out << "</tr>\n";
  for (int row : order) {
    out << "<tr><th>" << escapeHtml(bots[row]) << "</th>";
    for (int column : order) {
      if (row == column) {
        out << "<td class=\"self\">&ndash;</td>";
        continue;
      }
      const PairRecord& pair = table.pairs[row][column];
      // The tag is left open here. Both branches below must close it: a pair without games at
      // once, any other after its title and colour.
      out << "<td class=\"pair\" data-row=\"" << escapeHtml(bots[row]) << "\" data-column=\""
          << escapeHtml(bots[column]) << "\" data-games=\"" << pair.games << "\" data-wins=\""
          << pair.wins << "\"";
      if (pair.games == 0) {
        out << "><span class=\"rate\">-</span><span class=\"rank\">-</span></td>";
        continue;
      }
      // From red (never ahead) through white to green (always ahead).
      const int hue = pair.win_rate >= 0.5 ? 120 : 0;
      // The further from an even score, the stronger the colour: a win rate of 0.5 gives lightness
      // 100, which is white whatever the hue, 0.75 gives 85, and 0 or 1 gives 70, still light
      // enough for dark text.
      const int lightness =
          100 - static_cast<int>(std::lround(60 * std::fabs(pair.win_rate - 0.5)));
      out << " title=\"" << escapeHtml(bots[row]) << " ahead of " << escapeHtml(bots[column])
          << " in " << pair.wins << " of " << pair.games << " games\" style=\"background:hsl("
          << hue << ",55%," << lightness << "%)\"><span class=\"rate\">"
          << fixed(100 * pair.win_rate, 0) << " %</span><span class=\"rank\">"
          << fixed(pair.mean_rank, 2) << "</span></td>";
    }
    out << "</tr>\n";
  }
  out << "</table>\n";
}

// An A/B test's decision, its bounds and its LLR after each pair, as the
// test counted the pairs: in the order the games were kept.
void sprtSection(std::ostream& out, const std::vector<GameRecord>& games,
                 const LeagueSettings& league) {
  // The test is replayed from the records, so the games must come in the order they were kept;
  // sorted by number they could pair up differently and give another path. `league` must name two
  // bots, the first being the one the second is measured against.
  SprtPairs sprt(league);
  sprt.rebuild(games);
  const SprtBounds& bounds = sprt.bounds();
  const std::vector<double>& path = sprt.path();
  const std::string a = escapeHtml(league.bots[0].name), b = escapeHtml(league.bots[1].name);
  const Decision decision = sprt.decision();
  // The data attributes repeat the result with three decimals, while the text below shows two.
  out << "<h2>A/B test</h2>\n<p id=\"sprt\" data-decision=\""
      << (decision == Decision::ACCEPT_H1   ? "H1"
          : decision == Decision::ACCEPT_H0 ? "H0"
                                            : "none")
      << "\" data-pairs=\"" << path.size() << "\" data-llr=\"" << fixed(sprt.llr(), 3)
      << "\" data-lower=\"" << fixed(bounds.lower, 3) << "\" data-upper=\""
      << fixed(bounds.upper, 3) << "\"><b>";
  switch (decision) {
    case Decision::ACCEPT_H1:
      out << "H1 accepted: " << b << " is " << fixed(league.elo1, 1) << " Elo or more better than "
          << a;
      break;
    case Decision::ACCEPT_H0:
      out << "H0 accepted: " << b << " is no more than " << fixed(league.elo0, 1)
          << " Elo better than " << a;
      break;
    case Decision::CONTINUE:
      out << "No decision yet";
      break;
  }
  out << "</b>, after " << path.size() << " pairs: LLR " << fixed(sprt.llr(), 2)
      << ", bounds [" << fixed(bounds.lower, 2) << ", " << fixed(bounds.upper, 2)
      << "] (alpha " << league.alpha << ", beta " << league.beta
      << "). The test stops at the first pair whose LLR is past a bound.</p>\n";
  // Before the first pair is complete there is a decision line but no chart.
  if (path.empty()) return;
  // Starting from the bounds keeps both of their lines in the chart, however short the path; the
  // path widens the range where it runs past them.
  double low = bounds.lower, high = bounds.upper;
  for (double ratio : path) {
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  const LineChart chart =
      lineChart(out, "llr", "The LLR after each pair, between its bounds", 260,
                static_cast<double>(path.size()), "pairs", low, high, 1, 1);
  const Scale &x = chart.x, &y = chart.y;
  for (const double bound : {bounds.lower, bounds.upper}) {
    const std::string at = fixed(y.at(bound), 1);
    out << "<line class=\"bound\" data-llr=\"" << fixed(bound, 3) << "\" x1=\"" << fixed(x.from, 1)
        << "\" x2=\"" << fixed(x.to, 1) << "\" y1=\"" << at << "\" y2=\"" << at << "\"/>\n";
  }
  // The line begins at 0 pairs with an LLR of 0, before any evidence, and path[p] is drawn at p +
  // 1 pairs. So it has one point more than data-points says, which counts pairs.
  out << "<polyline class=\"llr\" data-points=\"" << path.size()
      << "\" fill=\"none\" stroke=\"" << colourOf(1) << "\" stroke-width=\"2\" points=\""
      << fixed(x.at(0), 1) << "," << fixed(y.at(0), 1);
  for (std::size_t p = 0; p < path.size(); ++p) {
    out << " " << fixed(x.at(static_cast<double>(p + 1)), 1) << "," << fixed(y.at(path[p]), 1);
  }
  out << "\"><title>LLR</title></polyline>\n</svg>\n";
}

// The games, with a choice above them to show only those one bot lost or
// crashed in: a radio button a bot, and a rule of the page's style for
// each that hides the other rows (no script). A row's data-lost lists the
// bots, by their index in the league, that lost or crashed in its game.
void gamesTable(std::ostream& out, const std::vector<std::string>& bots,
                const std::vector<const GameRecord*>& games,
                const std::vector<std::string>& links) {
  // The rules are written per bot because the selector needs the bot's index. ~= matches a whole
  // word of a list parted by spaces, so the rule for bot 1 keeps a row with "1 3" and hides one
  // with "10 12". The button for every game has no rule, so it hides nothing.
  out << "<div id=\"games-view\">\n<style>";
  for (std::size_t bot = 0; bot < bots.size(); ++bot) {
    out << "#show-lost-" << bot << ":checked~#games tr.game:not([data-lost~=\"" << bot
        << "\"]){display:none}";
  }
  // The buttons are the table's siblings, for the rules' ~.
  out << "</style>\nShow: <input type=\"radio\" name=\"show\" id=\"show-all\" checked><label "
         "for=\"show-all\">every game</label>, or only those lost or crashed in by";
  for (std::size_t bot = 0; bot < bots.size(); ++bot) {
    out << " <input type=\"radio\" name=\"show\" id=\"show-lost-" << bot << "\" data-bot=\""
        << escapeHtml(bots[bot]) << "\"><label for=\"show-lost-" << bot
        << "\">" << escapeHtml(bots[bot]) << "</label>";
  }
  out << "\n<table id=\"games\">\n<tr><th>game</th><th>seed</th><th>players</th><th>ranks</th>"
         "<th>vapour</th><th>ticks</th><th>end</th><th>time-outs, crashes, drops</th>"
         "<th>replay</th></tr>\n";
  for (std::size_t g = 0; g < games.size(); ++g) {
    const GameRecord& game = *games[g];
    // These gather markup, not plain text: names and faults are escaped as they are added, and the
    // row below writes the strings as they are. All but `faults` have one entry a player, in the
    // same order, so that the columns can be read across.
    std::string players, ranks, vapour, faults;
    for (std::size_t p = 0; p < game.players.size(); ++p) {
      const PlayerOutcome& player = game.players[p];
      const std::string gap = p == 0 ? "" : ", ";
      players += gap + "<span class=\"player\">" + escapeHtml(player.bot) + "</span>";
      ranks += gap + std::to_string(player.rank);
      vapour += gap + fixed(player.vapour, 1);
      const std::string fault = faultsOf(player);
      if (!fault.empty()) {
        faults += std::string(faults.empty() ? "" : "<br>") + "<span class=\"fault\">" +
                  escapeHtml(player.bot + ": " + fault) + "</span>";
      }
    }
    // The bots, by their index, that lost or crashed in it.
    std::string lost;
    for (std::size_t bot = 0; bot < bots.size(); ++bot) {
      // Parted by single spaces for the ~= of the rules above: a game that bots 0 and 2 lost gets
      // "0 2".
      if (lostBy(game, bots[bot])) lost += (lost.empty() ? "" : " ") + std::to_string(bot);
    }
    out << "<tr class=\"game\" data-game=\"" << game.index << "\" data-lost=\"" << lost
        << "\"><td>" << game.index << "</td><td>"
        << game.seed << "</td><td class=\"players\">" << players << "</td><td class=\"ranks\">"
        << ranks << "</td><td class=\"vapour\">" << vapour << "</td><td>" << game.ticks
        << "</td><td>" << escapeHtml(game.end) << "</td><td>" << faults << "</td><td>";
    // `links` runs parallel to `games` and must be as long; an empty link leaves the cell empty.
    if (!links[g].empty()) {
      out << "<a class=\"replay\" href=\"" << escapeHtml(encodeLink(links[g])) << "\">replay</a>";
    }
    out << "</td></tr>\n";
  }
  out << "</table>\n</div>\n";
}

// Tied to the markup above by ids, classes and positions: columns 7 and 8 of the games table are
// the end and the faults, aligned left as text. A column added before them means changing these
// numbers.
const char* kStyle =
    "body{font-family:system-ui,sans-serif;margin:24px;color:#222;max-width:1100px}"
    "h1{font-size:22px}h2{font-size:17px;margin-top:32px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{border:1px solid #ccc;padding:3px 8px;text-align:right;vertical-align:top}"
    "td.name,td.command,td.players,#games td:nth-child(7),#games td:nth-child(8){text-align:left}"
    "#matrix td{text-align:center;min-width:70px}#matrix td span{display:block}"
    "#matrix td .rank{font-size:11px;color:#555}"
    "code{font-size:12px}i{display:inline-block;width:10px;height:10px;margin-right:6px}"
    ".chart{max-width:100%;height:auto;font-size:12px}"
    ".chart .bound{stroke:#a40000;stroke-dasharray:6 3}"
    ".chart .grid{stroke:#e4e4e4}.chart .zero{stroke:#999;stroke-dasharray:4 3}"
    ".chart .tick{fill:#555}.chart .name{fill:#222;font-size:13px}"
    ".legend span{margin-right:16px}.fault{color:#a40000}.note{color:#a40000}"
    "#games-view label{margin-right:14px}#games-view table{margin-top:8px}";

}  // namespace

// Covers both kinds of quote, so the result fits in an attribute as well as between tags. Each
// character is replaced once: "a<b&c" becomes "a&lt;b&amp;c". Escaping a text twice would show the
// entities themselves on the page. Other bytes pass through, so UTF-8 stays whole.
std::string escapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Percent-encodes the bytes of a path other than unreserved characters and '/', which stays so
// that the folders remain apart. A space becomes %20. A '%' becomes %25, so a path must be encoded
// just once.
std::string encodeLink(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string link;
  for (char c : path) {
    // Where char is signed, a byte above 0x7F would be negative and its shift would index outside
    // kHex. As unsigned, the two bytes C3 and A9 of an accented e become %C3%A9.
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      link += c;
    } else {
      link += '%';
      link += kHex[byte >> 4];
      link += kHex[byte & 0xF];
    }
  }
  return link;
}

// Gives a relative path with '/' between its parts, or an empty string for a game that kept no
// replay. It is not percent-encoded yet; gamesTable does that as it writes the link.
std::string replayPageLink(const GameRecord& game, const std::string& results_dir,
                           const std::string& report_dir) {
  namespace fs = std::filesystem;
  if (game.replay.empty()) return "";
  // The page the game's arena wrote beside its replay, in the game's folder
  // of the results directory (the replay's path may name where the results
  // were before they moved).
  const fs::path page =
      arena::RunFolder::ofGame("games/game-" + std::to_string(game.index), game.seed).viewerPage();
  // Both made absolute against the same working directory, so that the link
  // holds between any two directories given as they were.
  const auto whole = [](const std::string& dir) {
    std::error_code error;
    fs::path path = fs::absolute(dir.empty() ? "." : dir, error).lexically_normal();
    // A trailing slash leaves an empty file name. Dropping it makes "out/" and "out" the same
    // directory.
    if (!path.has_filename()) path = path.parent_path();
    return path;
  };
  // Worked out from the text of the paths alone: symbolic links are not followed and neither
  // directory need exist. With results in /l/res and the report in /l/web, the link begins
  // "../res/games/".
  const fs::path link = (whole(results_dir) / page).lexically_relative(whole(report_dir));
  return link.generic_string();
}

std::vector<RatingPoint> ratingHistory(int bot_count, const std::vector<GameResult>& results,
                                       int max_points, const RatingOptions& options) {
  std::vector<RatingPoint> history;
  if (results.empty()) return history;
  // At least one point, so that a max_points of 0 or less cannot divide by zero; it then gives a
  // single point over all the games.
  const std::size_t points = static_cast<std::size_t>(std::max(1, max_points));
  // Rounded up, so that there are no more points than asked for. For 250 results and 100 points
  // the step is 3: the points stand at 3, 6 and so on to 249, then at 250, which makes 84.
  const std::size_t step = (results.size() + points - 1) / points;
  std::vector<GameResult> first;
  // Each point is a fresh fit of all the results up to it, so the cost grows with the number of
  // points as well as of games. Capping n at the size makes the last point cover all the results
  // and ends the loop.
  for (std::size_t n = step;; n = std::min(n + step, results.size())) {
    first.assign(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(n));
    history.push_back({static_cast<int>(n), fitElo(bot_count, first, options)});
    if (n == results.size()) break;
  }
  return history;
}

void writeHtmlReport(std::ostream& out, const std::vector<GameRecord>& games,
                     const std::vector<std::string>& links, const nlohmann::json& league,
                     const HtmlReportOptions& options) {
  // Positions are sorted rather than the games, so that each link can follow its game. `games`
  // itself keeps the order it came in, which the A/B test needs.
  std::vector<std::size_t> by_number(games.size());
  std::iota(by_number.begin(), by_number.end(), 0);
  std::stable_sort(by_number.begin(), by_number.end(),
                   [&](std::size_t a, std::size_t b) { return games[a].index < games[b].index; });
  std::vector<const GameRecord*> listed;
  std::vector<GameRecord> in_order;
  std::vector<std::string> listed_links;
  for (std::size_t g : by_number) {
    listed.push_back(&games[g]);
    in_order.push_back(games[g]);
    // Links of another number than the games cannot be matched to them, so all are then left empty
    // and the page goes out without replay links.
    listed_links.push_back(links.size() == games.size() ? links[g] : "");
  }
  const std::vector<std::string> bots = botNames(league);
  const int count = static_cast<int>(bots.size());
  // The ratings as the text table and league.json have them, so that all
  // show the same intervals; the chart of their history from the games in
  // the order of their numbers.
  const std::vector<GameResult> results = resultsOf(in_order, bots);
  const RatingTable table = leagueRatings(games, league, options.ratings);
  const std::vector<int> order = byRating(table);
  std::map<std::string, BotCounts> counts = countOutcomes(games);

  const std::string seed = league.contains("seed") ? textOf(league["seed"]) : "?";
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>League " << escapeHtml(seed) << ": " << results.size()
      << " games rated</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
      << "<h1>League " << escapeHtml(seed) << ": <span id=\"rated\">" << results.size()
      << "</span> games rated";
  // Games can be missing from the results that are rated. The comparison also guards the
  // subtraction below, which is unsigned.
  if (results.size() < games.size()) {
    out << " (" << games.size() - results.size() << " left out)";
  }
  out << "</h1>\n<p id=\"league\">";
  const char* const kFields[][2] = {
      {"clock", "clock"}, {"ticks", "ticks a game"}, {"players_per_game", "players a game"}};
  for (const auto& field : kFields) {
    if (league.contains(field[0])) {
      out << escapeHtml(textOf(league[field[0]])) << " " << field[1] << "; ";
    }
  }
  out << bots.size() << " bots.";
  if (league.contains("sprt") && league["sprt"].is_object() && bots.size() == 2) {
    const nlohmann::json& sprt = league["sprt"];
    out << " An A/B test of " << escapeHtml(bots[1]) << " against " << escapeHtml(bots[0])
        << ": H0 " << escapeHtml(textOf(sprt.value("elo0", nlohmann::json()))) << " Elo, H1 "
        << escapeHtml(textOf(sprt.value("elo1", nlohmann::json()))) << " Elo.";
  }
  out << "</p>\n";
  // The sections below need at least one bot, so the page is closed here, with the same end tags
  // as the full page.
  if (count == 0) {
    out << "<p>The league names no bots.</p>\n</body>\n</html>\n";
    return;
  }
  // sprtSection needs typed settings with two bots, so it is called only when the league's JSON
  // reads back as an A/B test. Settings that do not read back leave the section out; the reason in
  // `unread` is not shown.
  LeagueSettings settings;
  std::string unread;
  if (league.contains("sprt") && bots.size() == 2 && settingsFromJson(league, &settings, &unread) &&
      settings.ab) {
    sprtSection(out, games, settings);
  }
  // The differences are optional: null leaves their section out.
  if (options.differences != nullptr) writeDifferencesSection(out, *options.differences);

  out << "<h2>Ratings</h2>\n<p>Plackett&ndash;Luce fitted by maximum likelihood, on the Elo "
         "scale, centred on 0; the bars are 95 % intervals from "
      << options.ratings.bootstrap_samples << " bootstrap resamples of the games.</p>\n";
  intervalChart(out, bots, table, order);
  ratingsTable(out, bots, league, table, order, counts);

  out << "<h2>Pairs</h2>\n<p>Each cell: how often the row's bot placed ahead of the column's "
         "in the games both played, and the row's bot's mean rank in those games.</p>\n";
  pairMatrix(out, bots, table, order);

  // The time-out shown is that of a fresh arena::Options, not one read from the league. startGame
  // leaves that option at its default too, so the two agree as long as it does.
  out << "<h2>Reply times</h2>\n<p>How long each bot took to answer a state, over the games "
         "where the arena measured it: the median of its games' medians, the 99th percentile "
         "of its games' slowest replies and the slowest; a lockstep turn times out at "
      << arena::Options().turn_timeout_ms
      << " ms. A bot whose replies grow with the games played at once shows here before it "
         "times out.</p>\n";
  repliesTable(out, bots, games, order);

  out << "<h2>Ratings as the games accumulate</h2>\n";
  const std::vector<RatingPoint> history =
      ratingHistory(count, results, options.history_points, options.ratings);
  // A league may have bots and no rated game yet. historyChart reads the last point, so an empty
  // history must not reach it.
  if (history.empty()) {
    out << "<p>No game rated yet.</p>\n";
  } else {
    historyChart(out, bots, history, order);
  }

  out << "<h2>Games</h2>\n";
  gamesTable(out, bots, listed, listed_links);
  out << "</body>\n</html>\n";
}

}  // namespace league
