#include "arena/bots/bot_roster.h"

#include <array>
#include <ostream>
#include <string_view>
#include <utility>

#include "arena/bots/bot_output.h"
#include "arena/bots/bot_pipe.h"
#include "arena/common/terminal_text.h"

namespace arena {

using Clock = std::chrono::steady_clock;

#if !defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
// What endAll() reads at most of a pipe once its bot has ended, in chunks of
// the pipe's reads, and how long it waits for each.
constexpr int kDrainChunks = 1024;
constexpr int kDrainWaitMs = 500;
#endif

// A bot's output on its way to the log and to the replay's lines: the
// pipe's reading end, where the platform gives one, the log with its limit,
// and the lines with theirs.
struct BotRoster::Pipe {
  Pipe(asio::io_context& io, int fd, const std::string& log, const Settings& settings)
      : pipe(io, fd),
        output(log, settings.max_output_bytes),
        lines(settings.line_tick_bytes, settings.line_game_bytes) {}
#if defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
  asio::posix::stream_descriptor pipe;
#else
  BotPipe pipe;
#endif
  BotOutput output;
  BotLines lines;
  std::array<char, 65536> buffer{};
};

BotRoster::BotRoster(asio::io_context& io, Settings settings, RunFolder folder,
                     TickSource tick, Log log, std::ostream& err)
    : io_(io),
      settings_(std::move(settings)),
      folder_(std::move(folder)),
      tick_(std::move(tick)),
      log_(std::move(log)),
      err_(err) {}

BotRoster::~BotRoster() = default;

bool BotRoster::prepare() {
  std::vector<std::string> notes;
  std::string error;
  if (!confinement_.prepare(settings_.confinement, folder_.path(), &notes, &error)) {
    err_ << "arena: " << error << std::endl;
    return false;
  }
  for (const std::string& note : notes) {
    err_ << "arena: " << note << std::endl;
    log_(note);
  }
  return true;
}

int BotRoster::start(int bot) {
  const auto place = static_cast<std::size_t>(bot);
  if (processes_.size() <= place) processes_.resize(place + 1);
  const std::string log_path = logPath(bot);
  BotProcess::Start how;
  std::string why;
  // A folder that cannot be made is one the sandbox refuses to start in.
  if (!confinement_.startOf(bot, settings_.commands[place], log_path, folder_.botFolder(bot), &how,
                            &why)) {
    err_ << "arena: " << why << std::endl;
  }
  how.environment = settings_.environment;
  processes_[place] = std::make_unique<BotProcess>(how);
  BotProcess& process = *processes_[place];
  log_("started bot " + std::to_string(bot + 1) + ": " + printable(settings_.commands[place]));
  if (!process.limitsNote().empty()) {
    log_("bot " + std::to_string(bot + 1) + ": " + process.limitsNote());
  }
  if (!process.started()) {
    err_ << "arena: cannot start bot " << bot + 1 << " (" << printable(settings_.commands[place]) << ")"
         << std::endl;
  }
  const int output = process.takeOutput();
  if (output >= 0) {
    if (pipes_.size() <= place) pipes_.resize(place + 1);
    pipes_[place] =
        std::make_unique<Pipe>(io_, output, log_path, settings_);
    if (!pipes_[place]->output.ok()) err_ << "arena: cannot write " << log_path << std::endl;
    read(bot);
  }
  if (deadlines_.size() <= place) deadlines_.resize(place + 1);
  deadlines_[place] = Clock::now() + std::chrono::milliseconds(settings_.join_timeout_ms);
  return process.started() ? process.pid() : -1;
}

void BotRoster::read(int bot) {
#if defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
  Pipe& pipe = *pipes_[bot];
  pipe.pipe.async_read_some(asio::buffer(pipe.buffer),
                            [this, bot](const asio::error_code& ec, std::size_t size) {
                              Pipe& pipe = *pipes_[bot];
                              if (ec) {
                                // The end of the output: a last line
                                // without its line end is one now.
                                if (ec != asio::error::operation_aborted)
                                  pipe.lines.finish(tick_());
                                return;
                              }
                              const std::string_view bytes(pipe.buffer.data(), size);
                              pipe.output.add(bytes);
                              pipe.lines.add(tick_(), bytes);
                              read(bot);
                            });
#else
  Pipe& pipe = *pipes_[bot];
  pipe.pipe.read(
      [this, bot](std::string_view bytes) {
        Pipe& pipe = *pipes_[bot];
        pipe.output.add(bytes);
        pipe.lines.add(tick_(), bytes);
      },
      [this, bot] { pipes_[bot]->lines.finish(tick_()); });
#endif
}

std::string BotRoster::checkJoin(int bot, Clock::time_point now) {
  BotProcess& process = *processes_[bot];
  if (process.poll()) return "ended before it joined: " + process.outcome();
  if (now < deadlines_[bot]) return "";
  process.end();
  return "did not join within " + std::to_string(settings_.join_timeout_ms) + " ms and was ended";
}

void BotRoster::enforceLimits() {
  for (const auto& process : processes_) {
    if (process) process->enforceLimits();
  }
}

bool BotRoster::allEnded() {
  bool ended = true;
  for (const auto& process : processes_) ended = (!process || process->poll()) && ended;
  return ended;
}

// What the pipes still hold goes to the logs once the bots have ended.
// Processes that left their group may hold a pipe open; what they write
// later is not waited for.
void BotRoster::endAll() {
  for (const auto& process : processes_) {
    if (process) process->askToEnd();
  }
  for (std::size_t bot = 0; bot < processes_.size(); ++bot) {
    if (!processes_[bot]) continue;
    processes_[bot]->end();
    const std::string verdict = processes_[bot]->verdict();
    if (!verdict.empty()) log_("bot " + std::to_string(bot + 1) + " was stopped: " + verdict);
  }
  const std::string unclosed = confinement_.closeFolders();
  if (!unclosed.empty()) {
    err_ << "arena: cannot close the bots' folders: " << unclosed << std::endl;
    log_("cannot close the bots' folders: " + unclosed);
  }
  for (std::size_t bot = 0; bot < pipes_.size(); ++bot) {
    if (!pipes_[bot]) continue;
    Pipe& pipe = *pipes_[bot];
#if defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
    asio::error_code ec;
    pipe.pipe.non_blocking(true, ec);
    for (int chunk = 0; chunk < 1024 && !ec; ++chunk) {
      const std::size_t size = pipe.pipe.read_some(asio::buffer(pipe.buffer), ec);
      if (size > 0) {
        pipe.output.add(std::string_view(pipe.buffer.data(), size));
        pipe.lines.add(tick_(), std::string_view(pipe.buffer.data(), size));
      }
    }
    pipe.pipe.close(ec);
#else
    // The bot's job has ended, so every writer is gone but one that left it.
    pipe.pipe.drain(kDrainChunks, kDrainWaitMs);
#endif
    pipe.output.close();
    pipe.lines.finish(tick_());
    if (pipe.output.dropped() > 0) {
      log_("bot " + std::to_string(bot + 1) + ": " + std::to_string(pipe.output.dropped()) +
           " bytes of output dropped past the limit of " +
           std::to_string(settings_.max_output_bytes));
    }
  }
}

const BotLines* BotRoster::linesOf(int bot) const {
  const auto place = static_cast<std::size_t>(bot);
  return place < pipes_.size() && pipes_[place] ? &pipes_[place]->lines : nullptr;
}

std::string BotRoster::logPath(int bot) const { return folder_.playerLog(bot); }

}  // namespace arena
