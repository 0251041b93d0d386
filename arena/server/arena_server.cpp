#include "arena/server/arena_server.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "arena/bots/bot_environment.h"
#include "arena/bots/bot_lines.h"
#include "arena/bots/bot_roster.h"
#include "arena/common/terminal_text.h"
#include "arena/game/game_clock.h"
#include "arena/game/game_session.h"
#include "arena/game/lobby.h"
#include "arena/game/protocol.h"
#include "arena/game/referee.h"
#include "arena/game/simulation.h"
#include "arena/live/live_view.h"
#include "arena/platform/system.h"
#include "arena/replay/replay.h"
#include "arena/replay/replay_restore.h"
#include "arena/replay/viewer_page.h"
#include "arena/server/connection_table.h"
#include "arena/server/game_recorder.h"
#include "arena/server/link_router.h"
#include "arena/server/lobby_desk.h"
#include "arena/server/player_link.h"
#include "arena/server/results.h"
#include "arena/server/run_report.h"
#include "arena/server/starting_point.h"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// How often the arena looks at its connections' deadlines, the bots' limits
// and, before and after the game, at the bots' processes. Each look wakes the
// arena; on a machine of hundreds of games at once, these wakes were most of
// the arenas' own.
constexpr auto kPollPeriod = std::chrono::milliseconds(50);
// After the game, how long the players have to leave and their programs to end.
constexpr auto kGraceAfterGame = std::chrono::seconds(5);

// The game's phase: players join, then play; after the game is over the
// arena waits a while for them to leave, and then it is finished.
enum class GamePhase { JOINING, PLAYING, ENDING, FINISHED };

ConnectionTable::Limits limitsFor(const Options& options) {
  ConnectionTable::Limits limits;
  limits.max_unnamed = options.max_unnamed;
  limits.name_timeout_ms = options.name_timeout_ms;
  limits.backlog_limit = backlogLimit(options);
  return limits;
}

// The live view's limits for the world of `options`.
LiveLimits liveLimitsOf(const Options& options) {
  return liveLimitsFor(options.rainclouds, static_cast<int>(options.bots.size()) + options.wait,
                       options.max_commands);
}

BotRoster::Settings rosterSettings(const Options& options) {
  BotRoster::Settings settings;
  settings.commands = options.bots;
  settings.join_timeout_ms = options.join_timeout_ms;
  settings.max_output_bytes = options.max_output_bytes;
  settings.line_tick_bytes = options.replay_output_tick_bytes;
  settings.line_game_bytes = options.replay_output_game_bytes;
  settings.confinement = options.confinement;
  settings.environment = {
      clockEntry(options.clock == ClockMode::LOCKSTEP ? "lockstep" : "realtime")};
  // The runs of other games, the league's results: none is a bot's to see.
  settings.confinement.hidden.push_back(options.out);
  return settings;
}

std::unique_ptr<GameClock> clockFor(const Options& options) {
  if (options.clock == ClockMode::REALTIME) return std::make_unique<RealtimeClock>(options.rate);
  return std::make_unique<LockstepClock>(std::chrono::milliseconds(options.turn_timeout_ms));
}

// What each player's program printed and how long it took to reply, for
// the replay. A turn in realtime lasts one tick.
std::string botsMember(const GameSession& session, const BotRoster& bots, const Options& options) {
  std::vector<BotRecord> players;
  const std::vector<GameSession::Seat>& seats = session.seats();
  for (std::size_t number = 0; number < seats.size(); ++number) {
    const GameSession::Seat& seat = seats[number];
    BotRecord record{static_cast<int>(number), seat.reply_ms, std::nullopt};
    const BotLines* lines = seat.bot >= 0 ? bots.linesOf(seat.bot) : nullptr;
    if (lines != nullptr)
      record.output.emplace(
          BotRecord::Output{lines->lines(), lines->cut(), lines->keptBytes(), lines->cutBytes()});
    players.push_back(std::move(record));
  }
  const double turn_ms =
      options.clock == ClockMode::LOCKSTEP ? options.turn_timeout_ms : 1000.0 / options.rate;
  return botRecords(session.firstTick(), turn_ms, options.replay_output_tick_bytes,
                    options.replay_output_game_bytes, players);
}

// The lines each seated bot printed before the game started, for the live
// view's pages; those after are handed to them as they arrive.
void streamLinesSoFar(const GameSession& session, const BotRoster& bots, GameRecorder* recorder) {
  const std::vector<GameSession::Seat>& seats = session.seats();
  for (std::size_t number = 0; number < seats.size(); ++number) {
    const BotLines* lines = seats[number].bot >= 0 ? bots.linesOf(seats[number].bot) : nullptr;
    if (lines != nullptr) recorder->liveOutput(static_cast<int>(number), lines->lines(), 0);
  }
}

// The player seated for bot `bot`, -1 while it has none.
int playerOfBot(const GameSession& session, int bot) {
  const std::vector<GameSession::Seat>& seats = session.seats();
  for (std::size_t number = 0; number < seats.size(); ++number) {
    if (seats[number].bot == bot) return static_cast<int>(number);
  }
  return -1;
}

// Hands the lines of bot `bot` (none when `lines` is null) to the live
// view's pages as they are kept, once its player is seated. `session` and
// `recorder` are the server's, which must remain live while the bot is.
void streamLines(BotLines* lines, int bot, const std::unique_ptr<GameSession>& session,
                 const std::unique_ptr<GameRecorder>& recorder) {
  if (lines == nullptr) return;
  lines->onKept([bot, &session, &recorder](const std::vector<PrintedLine>& kept, std::size_t from) {
    const int player = session ? playerOfBot(*session, bot) : -1;
    if (player >= 0 && recorder) recorder->liveOutput(player, kept, from);
  });
}

// The folder of the game, made afresh, and its arena.log, opened. Returns
// the count of an earlier run's files removed from it, or -1, with the
// error on `err`, when either cannot be had.
int openRunFolder(const RunFolder& folder, std::ofstream* log, std::ostream& err) {
  std::string error;
  const int removed = folder.makeAfresh(&error);
  if (removed < 0) {
    err << "arena: " << error << std::endl;
    return -1;
  }
  log->open(folder.arenaLog());
  if (!*log) {
    err << "arena: cannot write " << folder.arenaLog() << std::endl;
    return -1;
  }
  return removed;
}

// The joined connections become players, numbered in the order they
// joined, each with what it sent before the start.
void seatPlayers(const std::vector<Lobby::Entry>& entries, ConnectionTable& connections,
                 std::vector<Referee::Entrant>* entrants, std::vector<GameSession::Seat>* seats) {
  for (const Lobby::Entry& entry : entries) {
    LinkEntry& connection = *connections.entryOf(entry.link);
    connection.player = static_cast<int>(seats->size());
    GameSession::Seat seat;
    seat.link = entry.link;
    seat.bot = entry.bot;
    seats->push_back(seat);
    entrants->push_back({entry.name, connection.commands, connection.bad_commands});
  }
}

// Keeps the results of a game: the replay's end and its page, with
// `bots_member`, summary.json and the table. A result that could not be
// kept in full is a failure of the arena: false, each error on `err`.
bool keepResults(Results* results, GameRecorder& recorder, const std::string& bots_member,
                 const std::string& viewer, RunReport& report, std::ostream& err) {
  bool kept = true;
  if (recorder.keepsReplay() && !recorder.finishReplay(results, bots_member, viewer, err)) {
    kept = false;
  }
  if (!RunReport::writeSummary(*results, err)) kept = false;
  report.print(*results);
  return kept;
}

// The recorder of a game, its replay opened at `replay_path` unless the
// options keep none; null, with the error on `err`, when the replay cannot
// be written.
std::unique_ptr<GameRecorder> openRecorder(LiveView* live, const Options& options,
                                           const std::string& replay_path, std::ostream& err) {
  auto recorder = std::make_unique<GameRecorder>(live, options.keyframe_every);
  if (options.keep_replay && !recorder->openReplay(replay_path)) {
    err << "arena: cannot write " << replay_path << std::endl;
    return nullptr;
  }
  return recorder;
}

// A bot that ended before it joined gives up its place at once, and one
// that has not joined within the join time-out of its start is ended and
// gives up its place, so that the bots after it still get theirs. Each is
// told of with `tell`. Returns the first that gave up its place, or -1.
int giveUpLateBots(LobbyDesk& desk, BotRoster& bots, const std::vector<std::string>& commands,
                   Clock::time_point now, const std::function<void(const std::string&)>& tell) {
  int first = -1;
  for (int bot : desk.lobby().botsAwaited()) {
    const std::string why = bots.checkJoin(bot, now);
    if (why.empty()) continue;
    tell("bot " + std::to_string(bot + 1) + " (" + printable(commands[bot]) + ") " + why +
         "; its output is in " + bots.logPath(bot));
    desk.botEnded(bot);
    if (first < 0) first = bot;
  }
  return first;
}

// Tells on `err` why no game is played: a bot did not join. The last lines
// of its log, at `log`, mostly say why.
void tellMissingBot(const std::string& log, std::ostream& err) {
  constexpr std::size_t kLinesTold = 5;
  const std::vector<std::string> lines = lastLines(log, kLinesTold);
  err << "arena: no game: every --bot must join; ";
  if (lines.empty()) {
    err << log << " is empty" << std::endl;
    return;
  }
  err << "the last lines of " << log << ":\n";
  for (const std::string& line : lines) err << "  " << line << "\n";
  err << std::flush;
}

// Wakes the running game when its clock says, on the io_context: the
// time-outs, the tick, the states, and then the tick's record, so that the
// players read while the arena writes (the world cannot change in between:
// no command is read before then). While more is due at once (requests
// made ahead) it goes again, after the players' lines have been let in.
// `playing` tells whether the game still runs; the session must remain
// live while the pump may run.
class ClockPump {
 public:
  ClockPump(asio::io_context& io, std::function<bool()> playing)
      : io_(io), timer_(io), playing_(std::move(playing)) {}
  ClockPump(const ClockPump&) = delete;
  ClockPump& operator=(const ClockPump&) = delete;

  void start(GameSession* session) {
    session_ = session;
    arm();
  }
  void pump() {
    if (!playing_()) return;
    const bool more = session_->pump(Clock::now());
    if (!playing_()) return;
    if (more || session_->wakeAt() <= Clock::now()) soon();
    arm();
  }
  void soon() {
    asio::post(io_, [this] { pump(); });
  }
  void cancel() { timer_.cancel(); }

 private:
  void arm() {
    if (!playing_()) return;
    timer_.expires_at(session_->wakeAt());
    timer_.async_wait([this](const asio::error_code& ec) {
      if (!ec) pump();
    });
  }

  asio::io_context& io_;
  asio::steady_timer timer_;
  std::function<bool()> playing_;
  GameSession* session_ = nullptr;
};

}  // namespace

class ArenaServer::Impl : private LobbyDesk::Host, private GameSession::Host {
 public:
  Impl(const Options& options, std::ostream& out, std::ostream& err)
      : options_(options),
        out_(out),
        err_(err),
        router_(desk_, session_, bots_, [this](const std::string& text) { logLine(text); }),
        connections_(io_, &router_, limitsFor(options)),
        pump_(io_, [this] { return phase_ == GamePhase::PLAYING; }),
        poll_timer_(io_),
        signals_(io_),
        desk_(static_cast<int>(options.bots.size()), options.wait, options.join_timeout_ms,
              &connections_, &connections_, this) {}

  bool listen(std::string* error) {
    return connections_.listen(options_.host, options_.port, error);
  }

  bool listenLive(std::string* error) {
    if (options_.live_port < 0) return true;
    live_ = std::make_unique<LiveView>(io_, err_, liveLimitsOf(options_));
    if (!live_->listen(static_cast<std::uint16_t>(options_.live_port), error)) {
      live_.reset();
      return false;
    }
    return true;
  }

  std::uint16_t port() const { return connections_.port(); }
  std::uint16_t livePort() const { return live_ ? live_->port() : 0; }
  std::string replayPath() const { return replay_path_; }
  int openConnections() const { return connections_.openConnections(); }

  int run() {
    const int expected = static_cast<int>(options_.bots.size()) + options_.wait;
    if (expected == 0) {
      err_ << "arena: no players: give --bot CMD or --wait N" << std::endl;
      return 2;
    }
    const int status = findStartingPoint(options_, expected, err_, &start_);
    if (status != 0) return status;
    if (start_.restored) {
      connections_.setBacklogLimit(backlogLimit(start_.sized));
      // The world of the replay sets what a tick may weigh.
      if (live_) live_->setLimits(liveLimitsOf(start_.sized));
    }
    bots_ = std::make_unique<BotRoster>(
        io_, rosterSettings(options_), start_.folder, [this] { return tickNumber(); },
        [this](const std::string& text) { logLine(text); }, err_);
    const int removed = openRunFolder(start_.folder, &log_, err_);
    if (removed < 0) return 1;
    if (!bots_->prepare()) return 2;
    out_ << "seed " << start_.seed << std::endl;
    out_ << "folder: " << start_.folder.path()
         << (removed > 0 ? " (what an earlier run wrote there removed)" : "") << std::endl;
    if (live_) out_ << "live view: " << live_->url() << std::endl;
    replay_path_ = start_.folder.replay();
    // The live pages' command to start a game from one of their ticks.
    if (live_) live_->setReplayPath(replay_path_);
    report_ = std::make_unique<RunReport>(out_, outputIsTerminal() && &out_ == &std::cout);
    out_ << "listening on " << options_.host << ":" << port() << ", waiting for " << expected
         << (expected == 1 ? " player" : " players") << std::endl;

    for (int signal : interruptSignals()) signals_.add(signal);
    signals_.async_wait([this](const asio::error_code& ec, int signal) {
      if (!ec) interrupt(signal);
    });
    connections_.accept();
    desk_.open(Clock::now());
    schedulePoll();
    io_.run();
    return exit_status_;
  }

 private:
  int tickNumber() const { return session_ ? session_->tickNumber() : 0; }

  // --- logging -------------------------------------------------------------

  void logLine(const std::string& text) override {
    log_ << "[tick " << tickNumber() << "] " << text << "\n" << std::flush;
  }

  // --- joining -------------------------------------------------------------

  int startBot(int bot) override {
    const int pid = bots_->start(bot);
    if (live_) streamLines(bots_->linesOf(bot), bot, session_, recorder_);
    return pid;
  }

  void checkAwaitedBots(Clock::time_point now) {
    const int missing =
        giveUpLateBots(desk_, *bots_, options_.bots, now, [this](const std::string& message) {
          logLine(message);
          out_ << message << std::endl;
        });
    if (missing >= 0 && options_.bots_must_join) {
      exit_status_ = 1;
      // Once the bots are ended, their logs hold all they wrote.
      finish("bot " + std::to_string(missing + 1) + " did not join");
      tellMissingBot(bots_->logPath(missing), err_);
      return;
    }
    desk_.progress();
  }

  void schedulePoll() {
    poll_timer_.expires_after(kPollPeriod);
    poll_timer_.async_wait([this](const asio::error_code& ec) {
      if (ec || phase_ == GamePhase::FINISHED) return;
      poll();
      if (phase_ != GamePhase::FINISHED) schedulePoll();
    });
  }

  void poll() {
    const Clock::time_point now = Clock::now();
    connections_.sweep(now);
    bots_->enforceLimits();
    if (phase_ == GamePhase::JOINING) {
      checkAwaitedBots(now);
      desk_.checkDeadline(now);
      return;
    }
    if (phase_ != GamePhase::ENDING) return;
    // After the game: wait for the players to leave and their processes to
    // end, for a while; finish() ends whatever is left.
    bool done = true;
    for (const GameSession::Seat& seat : session_->seats()) done = done && seat.link < 0;
    done = bots_->allEnded() && done;
    if (done || now >= end_deadline_) finish(end_reason_);
  }

  void startOrGiveUp(const std::string& why) override {
    desk_.close();
    const std::vector<Lobby::Entry> entries = desk_.lobby().entries();
    if (entries.empty()) {
      out_ << "no player joined (" << why << ")" << std::endl;
      exit_status_ = 1;
      finish("no player joined");
      return;
    }
    logLine(why + ": starting with " + std::to_string(entries.size()) + " players");
    startGame(entries);
  }

  void startGame(const std::vector<Lobby::Entry>& entries) {
    phase_ = GamePhase::PLAYING;
    started_at_ = Clock::now();
    std::vector<Referee::Entrant> entrants;
    std::vector<GameSession::Seat> seats;
    seatPlayers(entries, connections_, &entrants, &seats);
    GameSession::Host* host = this;
    session_ =
        std::make_unique<GameSession>(start_.referee(entrants, options_.max_commands),
                                      std::move(seats), options_.max_commands, &connections_, host);

    if (!options_.keep_replay) replay_path_.clear();
    recorder_ = openRecorder(live_.get(), options_, replay_path_, err_);
    if (!recorder_) {
      exit_status_ = 1;
      finish("replay not writable");
      return;
    }
    const char* clock = options_.clock == ClockMode::LOCKSTEP ? "lockstep" : "realtime";
    recorder_->start(start_.seed, clock, *session_, options_.bots, start_.from());
    if (live_) streamLinesSoFar(*session_, *bots_, recorder_.get());
    logLine("game starts with " + std::to_string(entries.size()) + " players");
    playing_since_ = Clock::now();
    session_->start(clockFor(options_), playing_since_);
    pump_.start(session_.get());
  }

  // --- the clock -----------------------------------------------------------

  void pumpNow() override { pump_.pump(); }
  void pumpSoon() override { pump_.soon(); }

  void ticked() override { report_->progress(session_->referee()); }

  void tickRecord(const TickRecord& record) override {
    recorder_->tick(session_->referee().world(), record);
  }

  // The end of run(): once the live view's pages have the whole game, when
  // there is one.
  void stopRunning() {
    if (live_) live_->stop();
    io_.stop();
  }

  void gameOver(const std::string& reason, Clock::time_point now) override {
    phase_ = GamePhase::ENDING;
    end_reason_ = reason;
    pump_.cancel();
    logLine("game over: " + reason);
    report_->gameOver();
    end_deadline_ = now + kGraceAfterGame;
  }

  void interrupt(int signal) {
    if (phase_ == GamePhase::FINISHED) return;
    exit_status_ = 128 + signal;
    logLine("interrupted by signal " + std::to_string(signal));
    if (phase_ == GamePhase::PLAYING) session_->end("interrupted", "interrupted", Clock::now());
    if (phase_ == GamePhase::JOINING) {
      out_ << "interrupted before the game started" << std::endl;
      finish("interrupted");
      return;
    }
    finish(end_reason_);
  }

  // --- output --------------------------------------------------------------

  void finish(const std::string& reason) {
    if (phase_ == GamePhase::FINISHED) return;
    const bool played = phase_ != GamePhase::JOINING;
    phase_ = GamePhase::FINISHED;
    desk_.close();
    asio::error_code ignored;
    pump_.cancel();
    poll_timer_.cancel();
    signals_.cancel(ignored);
    connections_.stop();
    if (bots_) bots_->endAll();
    if (!played || !recorder_) {
      stopRunning();
      return;
    }
    // Only what the seed and the players' commands decide goes in the replay;
    // timings go in the summary.
    session_->writeTickRecord();
    const RunReport::Run run{start_.seed, start_.folder.path(), replay_path_, start_.firstTick(),
                             started_at_, playing_since_, &options_.bots, desk_.slowestBotJoinMs()};
    Results results = RunReport::gather(run, reason, *session_, bots_.get(), Clock::now());
    if (!keepResults(&results, *recorder_, botsMember(*session_, *bots_, options_),
                     start_.folder.viewerPage(), *report_, err_)) {
      exit_status_ = 1;
    }
    if (live_) {
      recorder_->finishLive(results, [this] { stopRunning(); });
      // While the pages take the rest of the game, a signal ends it at once.
      signals_.async_wait([this](const asio::error_code& ec, int) {
        if (!ec) stopRunning();
      });
    } else {
      io_.stop();
    }
  }

  const Options options_;
  std::ostream& out_;
  std::ostream& err_;
  asio::io_context io_;
  LinkRouter router_;
  ConnectionTable connections_;
  ClockPump pump_;
  asio::steady_timer poll_timer_;
  asio::signal_set signals_;
  std::unique_ptr<LiveView> live_;  // with --live, from listenLive()
  LobbyDesk desk_;
  StartingPoint start_;                     // from run()
  std::unique_ptr<GameSession> session_;    // from the start of the game
  std::unique_ptr<GameRecorder> recorder_;  // from the start, unless the replay cannot be written
  std::unique_ptr<RunReport> report_;       // once run() has started
  GamePhase phase_ = GamePhase::JOINING;
  std::unique_ptr<BotRoster> bots_;  // once run() knows the game's folder
  std::string replay_path_;
  std::ofstream log_;
  int exit_status_ = 0;
  std::string end_reason_;
  Clock::time_point end_deadline_;
  Clock::time_point started_at_;
  Clock::time_point playing_since_;  // when START went out, after the seeding
};

ArenaServer::ArenaServer(const Options& options, std::ostream& out, std::ostream& err)
    : impl_(std::make_unique<Impl>(options, out, err)) {}

ArenaServer::ArenaServer(const Options& options, std::ostream& out)
    : ArenaServer(options, out, std::cerr) {}

ArenaServer::~ArenaServer() = default;

bool ArenaServer::listen(std::string* error) { return impl_->listen(error); }

bool ArenaServer::listenLive(std::string* error) { return impl_->listenLive(error); }

std::uint16_t ArenaServer::port() const { return impl_->port(); }

std::uint16_t ArenaServer::livePort() const { return impl_->livePort(); }

int ArenaServer::run() { return impl_->run(); }

std::string ArenaServer::replayPath() const { return impl_->replayPath(); }

int ArenaServer::openConnections() const { return impl_->openConnections(); }

}  // namespace arena
