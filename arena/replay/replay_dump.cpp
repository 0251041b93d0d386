/*
 * Prints the ticks of one replay as JSON lines, either a single tick or a span. The words are
 * first parsed into a DumpRequest, then the replay is opened and the wanted ticks are checked
 * against those it holds, so a request that matches none is refused before any output. A single
 * tick is fetched by readTick, while a span is streamed through forEachTick. Exit status 1 is kept
 * for output that fails, and 2 for words, files or ticks that are refused.
 */
#include "arena/replay/replay_dump.h"

#include <algorithm>
#include <ostream>

#include "arena/common/whole_number.h"
#include "arena/replay/replay_json.h"
#include "arena/replay/replay_reader.h"

namespace arena {
namespace {

// A tick number of a flag: a whole number a replay may hold.
bool parseTick(const std::string& text, long long* tick) {
  return parseWholeNumber(text, 0, kMaxReplayTickLimit, tick);
}

// The ticks of `range` ("A-B", A not above B) into `first` and `last`.
bool parseRange(const std::string& range, long long* first, long long* last) {
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos) return false;
  long long from = 0;
  long long to = 0;
  // Splits at the first dash, so "3-6" gives 3 and 6. Equal ends are accepted as a span of one
  // tick. The results are set only once both numbers have passed, so a refused range leaves the
  // caller's values alone.
  if (!parseTick(range.substr(0, dash), &from) || !parseTick(range.substr(dash + 1), &to) ||
      from > to) {
    return false;
  }
  *first = from;
  *last = to;
  return true;
}

}  // namespace

std::string dumpUsage() {
  return "usage: arena dump REPLAY [--tick N | --ticks A-B]\n"
         "Prints the ticks of a replay as JSON lines, one tick a line with every cloud,\n"
         "its commands and its events, in tick order (arena/replay/REPLAY_FORMAT.md,\n"
         "\"Tick\").\n"
         "\n"
         "  --tick N           only tick N, which the replay must hold\n"
         "  --ticks A-B        the ticks from A to B that the replay holds (at least one)\n"
         "  --help             print this and exit\n"
         "\n"
         "Exit status: 0 when every tick was printed; 2 for a flag, a file or ticks it\n"
         "refuses, 1 when the output cannot be written.\n";
}

bool parseDumpRequest(const std::vector<std::string>& words, DumpRequest* request,
                      std::string* error) {
  // One flag serves both --tick and --ticks, so giving either twice, or one of each, is refused.
  bool ticks_given = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Parsing goes on after --help, so a wrong word later in the line is still an error.
    if (word == "--help" || word == "-h") {
      request->help = true;
      continue;
    }
    if (word == "--tick" || word == "--ticks") {
      if (ticks_given) {
        *error = "dump: give --tick or --ticks once";
        return false;
      }
      if (i + 1 == words.size()) {
        *error = "dump: " + word + " needs a value";
        return false;
      }
      // The next word is taken as the value even if it looks like a flag: "--tick --help" is
      // refused as a bad tick number.
      const std::string& value = words[++i];
      ticks_given = true;
      if (word == "--tick") {
        request->one_tick = true;
        if (!parseTick(value, &request->first)) {
          *error = "dump: --tick takes a tick number, not \"" + value + "\"";
          return false;
        }
        request->last = request->first;
      } else if (!parseRange(value, &request->first, &request->last)) {
        *error =
            "dump: --ticks takes A-B, two tick numbers with A not above B, not \"" + value + "\"";
        return false;
      }
      continue;
    }
    // A lone "-" is not treated as a flag and is taken as the replay's name.
    if (word.size() > 1 && word[0] == '-') {
      *error = "dump: unknown flag " + word;
      return false;
    }
    if (!request->replay.empty()) {
      *error = "dump: one replay at a time (" + request->replay + " and " + word + ")";
      return false;
    }
    request->replay = word;
  }
  if (request->replay.empty() && !request->help) {
    *error = "dump: which replay? (arena dump REPLAY)";
    return false;
  }
  return true;
}

int runDump(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  DumpRequest request;
  std::string error;
  if (!parseDumpRequest(words, &request, &error)) {
    err << "arena: " << error << "; see arena dump --help\n";
    return 2;
  }
  if (request.help) {
    out << dumpUsage();
    return out ? 0 : 1;
  }
  ReplayReader reader;
  if (!reader.open(request.replay, &error)) {
    err << "arena: " << request.replay << ": " << error << "\n";
    return 2;
  }
  const std::vector<int>& ticks = reader.ticks();
  long long last = request.last;
  // A negative `last` stands for no upper end and becomes the last tick held. In a replay without
  // ticks it stays negative, `held` stays false and the request is refused below.
  if (last < 0 && !ticks.empty()) last = ticks.back();
  bool held = false;
  for (const int tick : ticks) {
    held = held || (tick >= request.first && tick <= last);
  }
  if (request.one_tick) {
    held = false;
    for (const int tick : ticks) held = held || tick == request.first;
  }
  // Past this check the replay holds at least one tick, which ticks.back() below relies on. A
  // replay of ticks 0 to 24 asked for 30-40 stops here.
  if (!held) {
    const std::string asked =
        request.one_tick ? "tick " + std::to_string(request.first)
                         : "ticks " + std::to_string(request.first) + "-" + std::to_string(last);
    const std::string holds = ticks.empty() ? "no tick"
                                            : "ticks " + std::to_string(ticks.front()) + "-" +
                                                  std::to_string(ticks.back());
    err << "arena: " << request.replay << " holds " << holds << ", not " << asked << "\n";
    return 2;
  }
  if (request.one_tick) {
    nlohmann::json record;
    if (!reader.readTick(static_cast<int>(request.first), &record, &error)) {
      err << "arena: " << request.replay << ": " << error << "\n";
      return 2;
    }
    // An indent of -1 keeps the record on one line. The flush comes before the test of `out`, so a
    // write that fails only when the buffer is emptied is still noticed.
    out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
        << std::flush;
    if (out) return 0;
    err << "arena: dump: cannot write the ticks\n";
    return 1;
  }
  bool written = true;
  // Ends the span at the last tick held: 5-100 on a replay of ticks 0 to 24 reads up to 24. The
  // minimum is taken as long long, before the value is narrowed to int.
  const int up_to = static_cast<int>(std::min<long long>(last, ticks.back()));
  const bool read = reader.forEachTick(
      up_to,
      [&](nlohmann::json& record) {
        // Records below the span are passed over; returning true moves on to the next one.
        if (intField(record, "tick", -1) < request.first) return true;
        // The reader's records hold UTF-8 alone; a replacement keeps a dump
        // from ever stopping at a string.
        out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // Returning false stops the reading, and `written` remembers that the output was the
        // cause.
        written = static_cast<bool>(out);
        return written;
      },
      &error);
  out.flush();
  // Output is checked before `read`, so that a stop caused by a failed write is reported as such,
  // with 1, and not as a replay that cannot be read. After a read error the ticks already printed
  // stay in the output.
  if (!written || !out) {
    err << "arena: dump: cannot write the ticks\n";
    return 1;
  }
  if (!read) {
    err << "arena: " << request.replay << ": " << error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace arena
