/*
 * Runs one game from first connection to results on a single Asio event loop. listen() must come
 * before run(), which makes the world and output directory, starts the first bot and handles
 * events until finish() stops the loop. Lines from a socket go through handle(), which changes the
 * world at once or asks for a state; ticks come from a timer in realtime and from round() in
 * lockstep. Each player moves forward through its Phase, and drop() is the one way to GONE. After
 * endGame() ranks the players, poll() waits for them to leave before finish() writes the summary.
 */
#include "arena/arena_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "arena/bot_process.h"
#include "arena/protocol.h"
#include "arena/replay.h"
#include "arena/viewer_page.h"
#include "arena/world.h"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// A player that has not read this much of what was sent to it is dropped.
constexpr std::size_t kMaxBacklog = 1 << 20;
constexpr int kMaxBadCommands = 10;
constexpr int kMaxTimeoutsInARow = 3;
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
constexpr auto kGraceAfterGame = std::chrono::seconds(5);

// Phases only move forward, and a player can go to GONE from any of the others. PLAYING alone
// counts as alive and gets states; OVER still has a connection, so its next GET_STATE can be
// answered with the final rank.
enum class Phase { CONNECTED, NAMED, PLAYING, OVER, GONE };

struct Player {
  // The buffer's limit is what catches overlong lines: when it is full and holds no newline,
  // async_read_until fails with not_found instead of growing it.
  explicit Player(asio::io_context& io) : socket(io), input(kMaxCommandLength + 2) {}

  int number = -1;  // order of joining, from 0
  int cloud_id = -1;
  std::string name;
  tcp::socket socket;
  asio::streambuf input;
  std::deque<SplitText> output;  // still to be written
  std::size_t backlog = 0;
  bool writing = false;
  bool close_after_write = false;
  // Not the same as GONE: a player dropped with flush is GONE at once, but its socket stays open
  // until the queue is empty.
  bool closed = false;
  Phase phase = Phase::CONNECTED;
  bool pending_state = false;

  int commands = 0;
  int winds = 0;
  int refused = 0;
  int bad_commands = 0;
  int timeouts = 0;
  int timeouts_in_a_row = 0;
  bool awaiting_reply = false;
  Clock::time_point state_sent;
  std::vector<double> latencies_ms;

  int rank = 0;
  int left_tick = -1;
  double vapour = 0;
  std::string left;
  int bot = -1;
};

using PlayerPtr = std::shared_ptr<Player>;

// Takes a copy because it sorts. An even count gives the mean of the middle two, so 4, 1, 3, 2
// becomes 2.5; no samples give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

}  // namespace

class ArenaServer::Impl {
 public:
  // The world made here with seed 0 only fills the member, since World is built again in run()
  // once the seed is known.
  Impl(const Options& options, std::ostream& out)
      : options_(options),
        out_(out),
        acceptor_(io_),
        timer_(io_),
        turn_timer_(io_),
        poll_timer_(io_),
        world_(rulesFor(options), 0) {}

  bool listen(std::string* error) {
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(options_.host, ec), options_.port);
    if (ec) {
      *error = "bad address " + options_.host;
      return false;
    }
    // Each step runs only if the one before succeeded, so ec still holds the first failure when
    // the message is made. reuse_address has to be set before bind() to have an effect on it.
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
               ec.message();
      return false;
    }
    return true;
  }

  // Asked of the bound socket rather than the options, so port 0 gives the port the system picked;
  // local_endpoint() throws if the acceptor is not open.
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  std::string replayPath() const { return replay_path_; }

  int run() {
    // The mask belongs to the random branch alone: a drawn seed fits in 32 bits, while a given
    // seed is used as it is.
    seed_ = options_.has_seed ? options_.seed : std::random_device{}() & 0xFFFFFFFFull;
    out_ << "seed " << seed_ << std::endl;
    world_ = World(rulesFor(options_), seed_);

    run_dir_ = options_.out + "/seed-" + std::to_string(seed_);
    std::error_code fs_error;
    std::filesystem::create_directories(run_dir_, fs_error);
    if (fs_error) {
      out_ << "cannot make " << run_dir_ << ": " << fs_error.message() << std::endl;
      return 1;
    }
    log_.open(run_dir_ + "/arena.log");
    replay_path_ = run_dir_ + "/replay-" + std::to_string(seed_) + ".jsonl";
    expected_ = static_cast<int>(options_.bots.size()) + options_.wait;
    if (expected_ == 0) {
      out_ << "no players: give --bot CMD or --wait N" << std::endl;
      return 2;
    }
    terminal_ = ::isatty(STDOUT_FILENO) == 1 && &out_ == &std::cout;
    out_ << "listening on " << options_.host << ":" << port() << ", waiting for " << expected_
         << (expected_ == 1 ? " player" : " players") << std::endl;

    // These calls only queue work, apart from starting the first bot's process; nothing is handled
    // until io_.run(). A bot that connects before that waits in the listening socket's queue.
    accept();
    join_deadline_ = Clock::now() + std::chrono::milliseconds(options_.join_timeout_ms);
    launchNextBot();
    schedulePoll();
    io_.run();
    return exit_status_;
  }

 private:
  static Rules rulesFor(const Options& options) {
    Rules rules;
    rules.tick_limit = options.ticks;
    rules.rainclouds = options.rainclouds;
    rules.width = options.width;
    rules.height = options.height;
    return rules;
  }

  // Ticks played per second of play, from START to now (the seeding left out).
  double ticksPerSecond() const {
    const double seconds =
        std::chrono::duration<double>(Clock::now() - playing_since_).count();
    // Kept to one decimal: 500 ticks in 7 s give 714.28, rounded to 714, then 71.4.
    return seconds > 0 ? std::round(10 * world_.tickNumber() / seconds) / 10 : 0.0;
  }

  // --- logging -------------------------------------------------------------

  void logLine(const std::string& text) {
    log_ << "[tick " << world_.tickNumber() << "] " << text << "\n" << std::flush;
  }
  void logPlayer(const Player& player, const std::string& text) {
    std::string who = player.number >= 0
                          ? "player " + std::to_string(player.number + 1) + " (" + player.name + ")"
                          : "connection";
    logLine(who + ": " + text);
  }

  // --- connections ---------------------------------------------------------

  void accept() {
    auto player = std::make_shared<Player>(io_);
    acceptor_.async_accept(player->socket, [this, player](const asio::error_code& ec) {
      if (ec) return;  // the acceptor was closed
      asio::error_code ignored;
      player->socket.set_option(tcp::no_delay(true), ignored);
      connections_.push_back(player);
      logPlayer(*player, "connected");
      read(player);
      accept();
    });
  }

  void read(const PlayerPtr& player) {
    asio::async_read_until(
        player->socket, player->input, '\n',
        [this, player](const asio::error_code& ec, std::size_t length) {
          // drop() may have run while the read was pending; closing the socket also ends the read
          // with an error, which must not count as a second departure.
          if (player->phase == Phase::GONE) return;
          if (ec == asio::error::not_found) {
            send(player, errorLine("line too long"));
            drop(player, "sent a line longer than " + std::to_string(kMaxCommandLength), true);
            return;
          }
          if (ec) {
            drop(player, departure(ec), false);
            return;
          }
          // length takes in the newline, so the line is one byte shorter. Bytes past it may belong
          // to the next command and stay in the buffer, as only length bytes are consumed.
          std::string line(asio::buffers_begin(player->input.data()),
                           asio::buffers_begin(player->input.data()) + length - 1);
          player->input.consume(length);
          handle(player, line);
          // The next read starts only after this line is handled, so one player's commands act in
          // the order sent, and no more are read once handle() has dropped it.
          if (player->phase != Phase::GONE) read(player);
        });
  }

  void send(const PlayerPtr& player, std::string text) {
    send(player, SplitText{std::move(text), nullptr});
  }

  void send(const PlayerPtr& player, SplitText text) {
    if (player->closed) return;
    // The text counts before it is queued, so one that would pass the limit is never stored. The
    // drop is without flush, as a player that does not read would never let the queue drain.
    // Callers must expect that the player may be GONE afterwards.
    player->backlog += text.size();
    if (player->backlog > kMaxBacklog) {
      drop(player, "does not read what it is sent", false);
      return;
    }
    player->output.push_back(std::move(text));
    if (!player->writing) writeNext(player);
  }

  // Sends one queued text and is called again from the handler for the next. The writing flag
  // makes sure only one async_write runs per socket, because overlapping ones could mix their
  // bytes.
  void writeNext(const PlayerPtr& player) {
    if (player->output.empty() || player->closed) {
      player->writing = false;
      if (player->close_after_write) closeSocket(player);
      return;
    }
    player->writing = true;
    // The reference stays valid while more is queued, since push_back on a deque does not move its
    // elements; the front is popped only when the write is over.
    const SplitText& next = player->output.front();
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(next.own),
        next.shared ? asio::buffer(*next.shared) : asio::const_buffer()};
    asio::async_write(player->socket, buffers,
                      [this, player](const asio::error_code& ec, std::size_t) {
                        if (player->closed) return;
                        player->backlog -= player->output.front().size();
                        player->output.pop_front();
                        if (ec) {
                          drop(player, departure(ec), false);
                          return;
                        }
                        writeNext(player);
                      });
  }

  static std::string departure(const asio::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::broken_pipe) {
      return "disconnected";
    }
    return "connection failed: " + ec.message();
  }

  void closeSocket(const PlayerPtr& player) {
    if (player->closed) return;
    player->closed = true;
    asio::error_code ignored;
    player->socket.shutdown(tcp::socket::shutdown_both, ignored);
    player->socket.close(ignored);
  }

  // Ends the player's part: its cloud drifts on ownerless. With `flush`, what
  // was queued for it still goes out before its connection closes.
  void drop(const PlayerPtr& player, const std::string& why, bool flush) {
    if (player->phase == Phase::GONE) return;
    const bool was_playing = player->phase == Phase::PLAYING;
    // The first reason stands: an absorbed player that disconnects later is still listed as
    // absorbed.
    if (player->left.empty()) player->left = why;
    logPlayer(*player, "leaves: " + why);
    // Has to come before the phase changes, since the rank is the number of players still PLAYING,
    // this one included.
    if (was_playing) eliminate(*player);
    player->phase = Phase::GONE;
    // Waiting makes sense only while a write is running, as its handler is what closes the socket
    // once the queue is empty.
    if (flush && player->writing) {
      player->close_after_write = true;
    } else {
      closeSocket(player);
    }
    if (was_playing) {
      world_.releasePlayer(player->number);
      // The departure can end the game or, in lockstep, close a round that waited only for this
      // player.
      afterDeparture();
    } else if (!started_) {
      // joined_ is not lowered for a player that leaves early, so its place is not filled again.
      joinProgress();
    }
  }

  // --- commands ------------------------------------------------------------

  void handle(const PlayerPtr& player, const std::string& line) {
    const Command command = parseCommand(line);
    // Any line ends the latency sample, even an invalid one, and at most one sample is taken per
    // state sent.
    if (player->awaiting_reply) {
      player->awaiting_reply = false;
      const std::chrono::duration<double, std::milli> waited = Clock::now() - player->state_sent;
      player->latencies_ms.push_back(waited.count());
    }
    ++player->commands;
    switch (command.type) {
      case Command::NAME:
        handleName(player, command.name);
        return;
      case Command::GET_STATE:
        handleGetState(player);
        return;
      case Command::WIND:
        handleWind(player, command, line);
        return;
      case Command::INVALID:
        break;
    }
    badCommand(player, command.error + ": \"" + printableText(line) + "\"");
  }

  static std::string printableText(const std::string& line) {
    std::string text;
    // Cuts the echo to 60 bytes and turns control and non-ASCII bytes into '?', so that a line
    // from a player cannot break the log or the reply into more lines.
    for (char c : line.substr(0, 60)) {
      text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
  }

  void badCommand(const PlayerPtr& player, const std::string& why) {
    logPlayer(*player, why);
    send(player, errorLine(why));
    if (++player->bad_commands >= kMaxBadCommands) {
      drop(player, "sent " + std::to_string(kMaxBadCommands) + " bad commands", true);
    }
  }

  void handleName(const PlayerPtr& player, const std::string& name) {
    if (player->phase != Phase::CONNECTED) {
      badCommand(player, "NAME is sent once");
      return;
    }
    if (started_ || joined_ >= expected_) {
      send(player, errorLine("the game is full"));
      drop(player, "came after the game was full", true);
      return;
    }
    player->name = name;
    player->number = joined_++;
    // Matched by number alone: with two bots started, players 0 and 1 are taken to be bots 0 and
    // 1, and player 2 gets none.
    if (player->number < launched_) player->bot = player->number;
    player->phase = Phase::NAMED;
    players_.push_back(player);
    logPlayer(*player, "joined");
    // Sent before joinProgress(), which may start the game at once and queue the start line; the
    // welcome must come first.
    send(player, welcomeLine(name));
    joinProgress();
  }

  void handleGetState(const PlayerPtr& player) {
    if (player->phase == Phase::OVER) {
      send(player, gameOverLine(player->rank, joined_));
      drop(player, player->left, true);
      return;
    }
    if (player->phase != Phase::PLAYING) {
      badCommand(player, "the game has not started");
      return;
    }
    // Realtime answers at once with the world as it is, however often it is asked. In lockstep the
    // request is only noted, and round() sends the state when the round closes.
    if (options_.clock == ClockMode::REALTIME) {
      sendState(player);
      return;
    }
    player->pending_state = true;
    player->timeouts_in_a_row = 0;
    maybeAdvance();
  }

  void handleWind(const PlayerPtr& player, const Command& command, const std::string& line) {
    if (player->phase != Phase::PLAYING) {
      badCommand(player, "WIND needs a cloud in a running game");
      return;
    }
    const World::WindResult result = world_.applyWind(player->number, command.dx, command.dy);
    const std::string reply = windReply(result);
    ++player->winds;
    if (result != World::WindResult::APPLIED) ++player->refused;
    commands_.push_back({player->number, line, reply.substr(0, reply.size() - 1)});
    send(player, reply);
  }

  void sendState(const PlayerPtr& player) {
    send(player, states_.stateFor(world_, player->number));
    player->state_sent = Clock::now();
    player->awaiting_reply = true;
  }

  // --- joining -------------------------------------------------------------

  void launchNextBot() {
    if (launched_ >= static_cast<int>(options_.bots.size())) return;
    const int index = launched_++;
    const std::string log_path = run_dir_ + "/player-" + std::to_string(index + 1) + ".log";
    bots_.push_back(std::make_unique<BotProcess>(options_.bots[index], log_path));
    logLine("started player " + std::to_string(index + 1) + ": " + options_.bots[index]);
  }

  // Bots are started one at a time, each once the one before has joined, so
  // that the order of joining, and with it the game, follows the command line.
  void joinProgress() {
    if (started_) return;
    // A bot that ended without joining fills a place, so it does not hold up the rest. With two
    // bots, the first launch makes launched_ 1; when joined_ then goes from 0 to 1, the second bot
    // is started.
    if (joined_ + failedBots() >= expected_) {
      startOrGiveUp("every player that could join has joined");
      return;
    }
    if (joined_ + failedBots() >= launched_) launchNextBot();
  }

  int failedBots() const {
    int failed = 0;
    for (std::size_t i = 0; i < bots_.size(); ++i) {
      // Indexes below joined_ are passed over, as those places are already counted in joined_;
      // counting one again in the sum that joinProgress() makes would close the joining too early.
      const bool joined = static_cast<int>(i) < joined_;
      if (!joined && bots_[i]->poll()) ++failed;
    }
    return failed;
  }

  void schedulePoll() {
    poll_timer_.expires_after(kPollPeriod);
    poll_timer_.async_wait([this](const asio::error_code& ec) {
      if (ec) return;
      poll();
      if (!finished_) schedulePoll();
    });
  }

  void poll() {
    if (!started_) {
      // A bot that dies before it connects causes no network event, so only this regular check
      // notices it.
      joinProgress();
      if (!started_ && !finished_ && Clock::now() >= join_deadline_) {
        startOrGiveUp("join time-out after " + std::to_string(options_.join_timeout_ms) + " ms");
      }
      return;
    }
    if (!ending_) return;
    // After the game: wait for the players to leave and their processes to
    // end, for a while; finish() ends whatever is left.
    bool done = true;
    for (const PlayerPtr& player : players_) done = done && player->phase == Phase::GONE;
    // poll() stands before the && so that every bot is polled even after done has become false.
    for (const auto& bot : bots_) done = bot->poll() && done;
    if (done || Clock::now() >= end_deadline_) finish(end_reason_);
  }

  void startOrGiveUp(const std::string& why) {
    int named = 0;
    for (const PlayerPtr& player : players_) named += player->phase == Phase::NAMED ? 1 : 0;
    if (named == 0) {
      out_ << "no player joined (" << why << ")" << std::endl;
      exit_status_ = 1;
      finish("no player joined");
      return;
    }
    logLine(why + ": starting with " + std::to_string(named) + " players");
    startGame();
  }

  void startGame() {
    // Set before anything is sent, since send() can drop a player, and drop() must then treat it
    // as leaving a running game.
    started_ = true;
    started_at_ = Clock::now();
    for (const PlayerPtr& player : players_) {
      if (player->phase != Phase::NAMED) continue;  // left while waiting
      player->phase = Phase::PLAYING;
      player->cloud_id = world_.addPlayer(player->number);
      ++initial_players_;
    }
    // Clouds are added in joining order and the rainclouds after them, so the same seed and the
    // same players give the world the same sequence of calls.
    world_.seedRainclouds();

    replay_ = std::make_unique<ReplayWriter>(replay_path_);
    if (!replay_->ok()) {
      out_ << "cannot write " << replay_path_ << std::endl;
      exit_status_ = 1;
      finish("replay not writable");
      return;
    }
    nlohmann::json roster = nlohmann::json::array();
    for (const PlayerPtr& player : players_) {
      roster.push_back({{"number", player->number},
                        {"name", player->name},
                        {"cloud", player->cloud_id},
                        {"bot", player->bot >= 0 ? options_.bots[player->bot] : ""}});
    }
    replay_->header(seed_, options_.clock == ClockMode::LOCKSTEP ? "lockstep" : "realtime",
                    world_.rules(), roster);
    replay_->tick(world_, {}, {});
    logLine("game starts with " + std::to_string(initial_players_) + " players");
    for (const PlayerPtr& player : players_) {
      if (player->phase == Phase::PLAYING) send(player, startLine());
    }

    playing_since_ = Clock::now();
    if (options_.clock == ClockMode::REALTIME) {
      next_tick_ = Clock::now();
      scheduleTick();
    } else {
      startTurnTimer();
    }
    if (initial_players_ == 0) endGame("no player left");
  }

  // --- the clock -----------------------------------------------------------

  void scheduleTick() {
    // Counted from the last due time, not from now, so delays do not add up and late ticks are
    // caught up. A rate of 30 gives 33333 microseconds; the rate must not be 0.
    next_tick_ += std::chrono::microseconds(1000000 / options_.rate);
    timer_.expires_at(next_tick_);
    timer_.async_wait([this](const asio::error_code& ec) {
      if (ec || ending_) return;
      advance();
      if (!ending_) scheduleTick();
    });
  }

  void startTurnTimer() {
    turn_timer_.expires_after(std::chrono::milliseconds(options_.turn_timeout_ms));
    turn_timer_.async_wait([this](const asio::error_code& ec) {
      if (ec || ending_) return;
      // Taken before anyone is dropped, as a drop can itself change the phases and requests this
      // loop looks at.
      std::vector<PlayerPtr> silent;
      for (const PlayerPtr& player : players_) {
        if (player->phase == Phase::PLAYING && !player->pending_state) silent.push_back(player);
      }
      for (const PlayerPtr& player : silent) {
        ++player->timeouts;
        logPlayer(*player, "turn time-out");
        if (++player->timeouts_in_a_row >= kMaxTimeoutsInARow) {
          drop(player, "timed out " + std::to_string(kMaxTimeoutsInARow) + " turns in a row", true);
        }
      }
      if (!ending_) round();
    });
  }

  // Lockstep: a round closes once every player in the game has asked for
  // its next state.
  void maybeAdvance() {
    if (ending_ || options_.clock != ClockMode::LOCKSTEP) return;
    for (const PlayerPtr& player : players_) {
      if (player->phase == Phase::PLAYING && !player->pending_state) return;
    }
    round();
  }

  void round() {
    turn_timer_.cancel();
    // The first round closes without a tick, so players see tick 0 before they act; the second
    // round sends tick 1.
    if (answered_first_round_) advance();
    answered_first_round_ = true;
    if (ending_) return;
    for (const PlayerPtr& player : players_) {
      if (player->phase == Phase::PLAYING && player->pending_state) {
        player->pending_state = false;
        sendState(player);
      }
    }
    writeTickRecord();
    startTurnTimer();
  }

  void advance() {
    const std::vector<Event> events = world_.tick();
    // By player, not by arrival, so that a lockstep replay does not depend on
    // which player happened to answer first.
    std::stable_sort(
        commands_.begin(), commands_.end(),
        [](const CommandRecord& a, const CommandRecord& b) { return a.player < b.player; });
    // In lockstep the tick's record is written once the states are on their
    // way, so that the players read while the arena writes; the world cannot
    // change in between, as no command is read before then.
    record_commands_.swap(commands_);
    commands_.clear();
    record_events_ = events;
    record_pending_ = true;
    for (const Event& event : events) {
      if (event.type == Event::ABSORB) ++absorptions_;
      if (event.type != Event::VANISH) continue;
      for (const PlayerPtr& player : players_) {
        // The event names a cloud, so its owner is looked up; a cloud with no player, or one whose
        // player is already out, changes nobody.
        if (player->phase != Phase::PLAYING || player->cloud_id != event.cloud) continue;
        player->left = "absorbed by cloud " + std::to_string(event.other);
        logPlayer(*player, player->left);
        // Must run while the player still counts as PLAYING. If two of three players vanish in one
        // tick, the first event gives rank 3 and the second rank 2.
        eliminate(*player);
        player->phase = Phase::OVER;
      }
    }
    progress();
    checkEnd();
    // In lockstep round() writes the record later, but it returns early when the game has ended,
    // so that case is written here.
    if (ending_ || options_.clock != ClockMode::LOCKSTEP) writeTickRecord();
  }

  void writeTickRecord() {
    // advance(), round() and finish() all call this; the flag makes each tick go out once.
    if (!record_pending_) return;
    record_pending_ = false;
    replay_->tick(world_, record_commands_, record_events_);
    record_commands_.clear();
    record_events_.clear();
  }

  int alive() const {
    int count = 0;
    for (const PlayerPtr& player : players_) count += player->phase == Phase::PLAYING ? 1 : 0;
    return count;
  }

  // A player out of the game before its end ranks behind everyone still in.
  void eliminate(Player& player) {
    player.left_tick = world_.tickNumber();
    const WorldCloud* cloud = world_.cloudOf(player.number);
    player.vapour = cloud ? cloud->vapour : 0;
    player.rank = alive();  // counts the player itself, still PLAYING here
  }

  void afterDeparture() {
    if (!started_ || ending_) return;
    // The end is checked first, because maybeAdvance() would otherwise play one more tick with the
    // game already decided.
    checkEnd();
    maybeAdvance();
  }

  void checkEnd() {
    if (ending_) return;
    // The order decides which reason is given when two hold at once: the tick limit wins. A game
    // started with one player is not over at one left; it runs on to the limit or until nobody is
    // left.
    if (world_.tickNumber() >= world_.rules().tick_limit) {
      endGame("tick limit");
    } else if (alive() == 0) {
      endGame("no player left");
    } else if (initial_players_ >= 2 && alive() == 1) {
      endGame("one player left");
    }
  }

  void endGame(const std::string& reason) {
    // Set before the timers are cancelled: a handler that is already queued still runs without an
    // error, and this flag is what stops it.
    ending_ = true;
    end_reason_ = reason;
    timer_.cancel();
    turn_timer_.cancel();
    logLine("game over: " + reason);

    std::vector<PlayerPtr> standing;
    for (const PlayerPtr& player : players_) {
      if (player->phase == Phase::PLAYING) standing.push_back(player);
    }
    std::stable_sort(standing.begin(), standing.end(),
                     [this](const PlayerPtr& a, const PlayerPtr& b) {
                       // cloudOf() must not be null here: a PLAYING player has a cloud, as
                       // advance() moves it to OVER when its cloud vanishes. Equal vapour keeps
                       // the joining order.
                       return world_.cloudOf(a->number)->vapour > world_.cloudOf(b->number)->vapour;
                     });
    for (std::size_t i = 0; i < standing.size(); ++i) {
      Player& player = *standing[i];
      // Ranks join up with those given by eliminate(): of four players, the first two out have 4
      // and 3, which leaves 1 and 2.
      player.rank = static_cast<int>(i) + 1;
      player.vapour = world_.cloudOf(player.number)->vapour;
      player.left_tick = world_.tickNumber();
      player.left = "game over";
      player.phase = Phase::OVER;
    }
    for (const PlayerPtr& player : players_) {
      // Requests still open get the final rank in place of a state, also those of players absorbed
      // in an earlier round. The others hear it at their next GET_STATE.
      if (player->phase == Phase::OVER && player->pending_state) {
        player->pending_state = false;
        send(player, gameOverLine(player->rank, joined_));
        drop(player, player->left, true);
      }
    }
    if (terminal_) out_ << "\n";
    end_deadline_ = Clock::now() + kGraceAfterGame;
  }

  // --- output --------------------------------------------------------------

  void progress() {
    const int tick = world_.tickNumber();
    if (!terminal_ && tick % 50 != 0) return;
    std::ostringstream line;
    line << "tick " << tick << " of " << world_.rules().tick_limit;
    for (const PlayerPtr& player : players_) {
      const WorldCloud* cloud = world_.cloudOf(player->number);
      line << " | " << player->number + 1 << " " << player->name << " "
           << (cloud && player->phase == Phase::PLAYING ? fixed(cloud->vapour, 1) : "out");
    }
    if (terminal_) {
      out_ << "\r" << line.str() << "\033[K" << std::flush;
    } else {
      out_ << line.str() << std::endl;
    }
  }

  nlohmann::json playerRecord(const Player& player) const {
    nlohmann::json record = {
        {"number", player.number},     {"name", player.name},
        {"rank", player.rank},         {"vapour", std::round(player.vapour * 100) / 100},
        {"left", player.left},         {"left_tick", player.left_tick},
        {"commands", player.commands}, {"winds", player.winds},
        {"refused", player.refused},   {"bad_commands", player.bad_commands},
        {"timeouts", player.timeouts}};
    if (player.bot >= 0) {
      record["bot"] = options_.bots[player.bot];
      record["process"] = bots_[player.bot]->outcome();
    }
    return record;
  }

  void finish(const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    timer_.cancel();
    turn_timer_.cancel();
    poll_timer_.cancel();
    // Closes without drop(), so nobody's rank or reason changes any more.
    for (const PlayerPtr& connection : connections_) closeSocket(connection);
    for (const auto& bot : bots_) bot->end();
    // With no game or no replay file there are no results to write; stopping the loop lets run()
    // return the status set so far.
    if (!started_ || !replay_ || !replay_->ok()) {
      io_.stop();
      return;
    }

    std::vector<PlayerPtr> ranked = players_;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const PlayerPtr& a, const PlayerPtr& b) { return a->rank < b->rank; });
    nlohmann::json ranks = nlohmann::json::array();
    for (const PlayerPtr& player : ranked) ranks.push_back(playerRecord(*player));
    int winds = 0;
    for (const PlayerPtr& player : players_) winds += player->winds;
    // Only what the seed and the players' commands decide goes in the replay;
    // timings go in the summary.
    writeTickRecord();
    replay_->footer({{"end", reason},
                     {"ticks", world_.tickNumber()},
                     {"ranks", ranks},
                     {"statistics",
                      {{"absorptions", absorptions_},
                       {"winds", winds},
                       {"clouds_left", world_.clouds().size()}}}});

    // RUSAGE_SELF covers this process alone, not the bots. Seconds and microseconds are joined
    // into milliseconds: 2 s and 500000 us give 2500.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double user_ms = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
    const double system_ms = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    const double cpu_ms = user_ms + system_ms;
    const double wall_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - started_at_).count();
    nlohmann::json summary = {{"seed", seed_},
                              {"end", reason},
                              {"replay", replay_path_},
                              {"arena_cpu_ms", std::round(cpu_ms)},
                              {"arena_cpu_user_ms", std::round(user_ms)},
                              {"arena_cpu_system_ms", std::round(system_ms)},
                              {"game_wall_ms", std::round(wall_ms)},
                              {"ticks_per_second", ticksPerSecond()}};
    nlohmann::json players = nlohmann::json::array();
    for (const PlayerPtr& player : ranked) {
      nlohmann::json record = playerRecord(*player);
      const auto& l = player->latencies_ms;
      record["latency_ms"] = {{"min", l.empty() ? 0 : *std::min_element(l.begin(), l.end())},
                              {"median", median(l)},
                              {"max", l.empty() ? 0 : *std::max_element(l.begin(), l.end())},
                              {"samples", l.size()}};
      if (player->number >= 0) {
        record["log"] = run_dir_ + "/player-" + std::to_string(player->number + 1) + ".log";
      }
      players.push_back(record);
    }
    summary["players"] = players;
    std::ofstream(run_dir_ + "/summary.json") << summary.dump(2) << "\n";
    // Reads the replay file back, so it has to come after the footer; it sets viewer_path_, which
    // printResults() then checks.
    writeViewer();
    printResults(summary);
    io_.stop();
  }

  void writeViewer() {
    std::ifstream in(replay_path_, std::ios::binary);
    std::ostringstream replay;
    replay << in.rdbuf();
    viewer_path_ = run_dir_ + "/replay-" + std::to_string(seed_) + ".html";
    std::ofstream out(viewer_path_, std::ios::binary);
    out << viewerPage(replay.str());
    if (!out) viewer_path_.clear();
  }

  void printResults(const nlohmann::json& summary) {
    out_ << "game over after " << world_.tickNumber()
         << " ticks: " << summary["end"].get<std::string>() << "\n";
    out_
        << "rank  player               vapour  winds  refused  time-outs  latency ms min/median/max"
           "  left\n";
    for (const auto& player : summary["players"]) {
      std::ostringstream who;
      who << player["number"].get<int>() + 1 << " " << player["name"].get<std::string>();
      const auto& latency = player["latency_ms"];
      std::ostringstream latencies;
      latencies << fixed(latency["min"].get<double>(), 1) << "/"
                << fixed(latency["median"].get<double>(), 1) << "/"
                << fixed(latency["max"].get<double>(), 1);
      // setw holds for one item, left and right until changed. The widths follow the heading: 6 +
      // 19 + 8 puts the end of vapour at column 33; a longer name pushes its row to the right.
      out_ << std::left << std::setw(6) << player["rank"].get<int>() << std::setw(19) << who.str()
           << std::right << std::setw(8) << fixed(player["vapour"].get<double>(), 1) << std::setw(7)
           << player["winds"].get<int>() << std::setw(9) << player["refused"].get<int>()
           << std::setw(11) << player["timeouts"].get<int>() << "  " << std::left << std::setw(28)
           << latencies.str() << "  " << player["left"].get<std::string>() << "\n";
    }
    const double wall = summary["game_wall_ms"].get<double>();
    out_ << "arena: " << summary["arena_cpu_ms"].get<double>() << " ms CPU ("
         << summary["arena_cpu_user_ms"].get<double>() << " user, "
         << summary["arena_cpu_system_ms"].get<double>() << " system) over " << wall
         << " ms of game ("
         << fixed(wall > 0 ? 100.0 * summary["arena_cpu_ms"].get<double>() / wall : 0, 1)
         << " % of a core), " << fixed(summary["ticks_per_second"].get<double>(), 1)
         << " ticks a second\n";
    out_ << "replay: " << replay_path_ << "\n";
    if (!viewer_path_.empty()) out_ << "viewer: " << viewer_path_ << " (open it in a browser)\n";
    out_ << "logs:   " << run_dir_ << "/ (arena.log, player-N.log, summary.json)" << std::endl;
  }

  Options options_;
  std::ostream& out_;
  // Declared ahead of the acceptor, the timers and the lists of players: members are destroyed in
  // reverse order, and sockets and timers have to go before the context they belong to.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  asio::steady_timer turn_timer_;
  asio::steady_timer poll_timer_;
  World world_;
  StateFormatter states_;
  std::uint64_t seed_ = 0;
  std::string run_dir_;
  std::string replay_path_;
  std::string viewer_path_;
  std::ofstream log_;
  std::unique_ptr<ReplayWriter> replay_;
  std::vector<PlayerPtr> connections_;
  std::vector<PlayerPtr> players_;  // in joining order
  std::vector<std::unique_ptr<BotProcess>> bots_;
  std::vector<CommandRecord> commands_;  // received since the latest tick
  // The latest tick's record, until it is written.
  bool record_pending_ = false;
  std::vector<CommandRecord> record_commands_;
  std::vector<Event> record_events_;
  int expected_ = 0;
  int joined_ = 0;
  int launched_ = 0;
  int initial_players_ = 0;
  int absorptions_ = 0;
  bool started_ = false;
  bool answered_first_round_ = false;
  // Means that the ranks are fixed and players are leaving, while finished_ means that everything
  // is closed. A run that never starts a game sets only finished_.
  bool ending_ = false;
  bool finished_ = false;
  bool terminal_ = false;
  int exit_status_ = 0;
  std::string end_reason_;
  Clock::time_point join_deadline_;
  Clock::time_point end_deadline_;
  Clock::time_point next_tick_;
  Clock::time_point started_at_;
  Clock::time_point playing_since_;  // when START went out, after the seeding
};

ArenaServer::ArenaServer(const Options& options, std::ostream& out)
    : impl_(std::make_unique<Impl>(options, out)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
ArenaServer::~ArenaServer() = default;

bool ArenaServer::listen(std::string* error) { return impl_->listen(error); }

std::uint16_t ArenaServer::port() const { return impl_->port(); }

int ArenaServer::run() { return impl_->run(); }

std::string ArenaServer::replayPath() const { return impl_->replayPath(); }

}  // namespace arena
