#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "arena/common/run_folder.h"
#include "arena/common/terminal_text.h"
#include "arena/server/arena_server.h"
#include "league/child_wait.h"
#include "league/game_runner.h"
#include "league/results_dir.h"

namespace league {

namespace {

// Brings up the loopback device of the network the process is in.
bool loopbackUp() {
  // The socket carries no traffic; it is only a handle for the interface ioctls, which act on the
  // network the socket was made in.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read before they are set because SIOCSIFFLAGS replaces them all: the two new
  // bits are added to what the device already has.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

// Moves the calling process into a new, empty network, whose loopback starts down and so has to be
// brought up before anything can use 127.0.0.1. The move holds for the rest of the process, so it
// is called only in a forked child.
bool isolate(std::string* why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    *why = std::string("no network of its own for a game (") + std::strerror(errno) +
           "; it needs root or CAP_SYS_ADMIN)";
    return false;
  }
  if (!loopbackUp()) {
    *why = std::string("cannot bring up the loopback of a game's network: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the arena's output, as far as kArenaTellBytes of it, says of why its
// bot at `place` (from 0), run as `command`, gave up its place: "ended
// before it joined: exit 127"; empty when it says nothing of it.
constexpr std::size_t kArenaTellBytes = 1 << 16;
std::string whyNotJoined(const std::string& output, int place, const std::string& command) {
  const std::string start =
      "bot " + std::to_string(place + 1) + " (" + arena::printable(command) + ") ";
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    if (line.rfind(start, 0) != 0) continue;
    const std::string why = line.substr(start.size());
    return why.substr(0, why.find("; its output is in "));
  }
  return "";
}

// The last line with any text of the file at `path` (a bot's log), within
// its last kLogTailBytes, made safe for a terminal; empty for none.
constexpr std::streamoff kLogTailBytes = 4096;
std::string lastLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = std::max<std::streamoff>(0, in.tellg());
  const std::streamoff from = std::max<std::streamoff>(0, size - kLogTailBytes);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.seekg(from);
  if (!in.read(&tail[0], static_cast<std::streamsize>(tail.size()))) return "";
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const std::size_t cut = tail.rfind('\n');
  return arena::printable(cut == std::string::npos ? tail : tail.substr(cut + 1));
}

// The notes of the bots of `setup` that never joined (or every bot with
// `all`, for a game that left no results): which bot, why, as the arena's
// output says, and the last line of its log.
void noteBotsNotJoined(const GameSetup& setup, const std::vector<Bot>& bots,
                       const std::vector<bool>& joined, GameRecord* record) {
  const arena::RunFolder run = arena::RunFolder::ofGame(setup.dir, setup.fixture.seed);
  std::ifstream in(setup.dir + "/arena.out", std::ios::binary);
  std::string output(kArenaTellBytes, '\0');
  in.read(&output[0], static_cast<std::streamsize>(output.size()));
  output.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  for (std::size_t i = 0; i < setup.fixture.players.size(); ++i) {
    if (i < joined.size() && joined[i]) continue;
    const Bot& bot = bots[setup.fixture.players[i]];
    const std::string why = whyNotJoined(output, static_cast<int>(i), bot.command);
    // A game with no results says nothing of a bot that its arena did not.
    if (why.empty() && joined.empty()) continue;
    const std::string last = lastLine(run.playerLog(static_cast<int>(i)));
    record->notes.push_back(
        "game " + std::to_string(setup.fixture.index) + ": " + arena::printable(bot.name) + " " +
        (why.empty() ? "did not join" : why) + "; " +
        (last.empty() ? "its log is empty" : "the last line of its log: " + last));
  }
}

// A game with a folder of its own for its bots plays there: what names a
// file of the league's is made absolute first.
bool enterFolder(const GameSetup& setup, arena::BotConfinement::Settings* bots, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (std::string& hidden : bots->hidden) hidden = fs::absolute(hidden, error).string();
  for (std::string* path : {&bots->sandbox_tried, &bots->sandbox_folder}) {
    if (path->find('/') != std::string::npos) *path = fs::absolute(*path, error).string();
  }
  if (::chdir(setup.folder.c_str()) == 0) return true;
  *why = "cannot play in " + setup.folder + ", the folder the league started in: " +
         std::strerror(errno);
  return false;
}

}  // namespace

bool networksOfTheirOwn(std::string* why) {
  // Tried in a child, which tells why it could not; this process stays in
  // the network it is in.
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    *why = std::string("cannot try a network of a game's own: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string reason;
    const bool ok = isolate(&reason);
    const ssize_t ignored = ::write(pipe_ends[1], reason.data(), reason.size());
    (void)ignored;
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // The read ends when the last write end closes, which is why this process closed its own copy
  // first. The pipe is drained before waitpid, and an empty reason is what a child that succeeded
  // sends.
  std::string reason;
  char chunk[256];
  for (ssize_t n; child > 0 && (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    reason.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    return true;
  }
  *why = reason.empty() ? "no network of its own for a game" : reason;
  return false;
}

int startGame(const GameSetup& setup, const std::vector<Bot>& bots) {
  std::error_code fs_error;
  std::filesystem::create_directories(setup.dir, fs_error);
  // Blocked across fork, the signals that end a game wait in the child until
  // it handles them as a game does, not with this process's handlers.
  sigset_t ending, before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return child;
  }
  // The game's process. Until the arena takes them, either signal ends it at
  // once: it has started no bot yet. Its parent's death sends SIGTERM, and a
  // parent that died before it asked has left it to another process.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(1);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // Its output goes to its folder.
  const int log = ::open((setup.dir + "/arena.out").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
  }
  if (!setup.cpus.empty()) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu : setup.cpus) CPU_SET(cpu, &cpus);
    ::sched_setaffinity(0, sizeof cpus, &cpus);  // the bots inherit it
  }
  std::string why;
  if (setup.isolate && !isolate(&why)) {
    std::cerr << "league: " << why << std::endl;
    ::_exit(3);
  }
  arena::Options options;
  options.confinement = setup.bots;
  if (!setup.folder.empty() && !enterFolder(setup, &options.confinement, &why)) {
    std::cerr << "league: " << why << std::endl;
    ::_exit(3);
  }
  options.has_seed = true;
  options.seed = setup.fixture.seed;
  options.clock = setup.clock;
  options.ticks = setup.ticks;
  options.out = setup.dir;
  options.keep_replay = setup.keep_replay;
  for (int bot : setup.fixture.players) options.bots.push_back(bots[bot].command);
  int status = 1;
  {
    arena::ArenaServer server(options, std::cout, std::cerr);
    std::string error;
    if (server.listen(&error)) {
      status = server.run();
    } else {
      std::cerr << "league: " << error << std::endl;
    }
  }
  std::cout.flush();
  ::_exit(status);
}

bool readGame(const GameSetup& setup, const std::vector<Bot>& bots, int status, GameRecord* record,
              std::string* error) {
  const arena::RunFolder run = arena::RunFolder::ofGame(setup.dir, setup.fixture.seed);
  const nlohmann::json summary = nlohmann::json::parse(readAll(run.summary()), nullptr, false);
  if (!summary.is_object() || !summary.contains("players")) {
    noteBotsNotJoined(setup, bots, {}, record);
    std::string output = readAll(setup.dir + "/arena.out");
    while (!output.empty() && output.back() == '\n') output.pop_back();
    *error = "game " + std::to_string(setup.fixture.index) + " left no results (" +
             (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ")" + (output.empty() ? "" : ": " + output.substr(output.rfind('\n') + 1));
    return false;
  }
  record->index = setup.fixture.index;
  record->seed = setup.fixture.seed;
  record->end = summary.value("end", "");
  record->replay = summary.value("replay", "");
  record->players.assign(setup.fixture.players.size(), PlayerOutcome());
  for (std::size_t i = 0; i < setup.fixture.players.size(); ++i) {
    record->players[i].bot = bots[setup.fixture.players[i]].name;
  }
  const std::size_t joined = summary["players"].size();
  for (const auto& player : summary["players"]) {
    // A bot is known by its log, named after its place among the arena's
    // bots; the arena numbers players as they join.
    const std::string log = player.value("log", "");
    int place = -1;
    for (std::size_t i = 0; i < setup.fixture.players.size(); ++i) {
      if (log == run.playerLog(static_cast<int>(i))) place = static_cast<int>(i);
    }
    if (place < 0) continue;
    PlayerOutcome& outcome = record->players[place];
    outcome.rank = player.value("rank", 0);
    outcome.vapour = player.value("vapour", 0.0);
    outcome.timeouts = player.value("timeouts", 0);
    outcome.left = player.value("left", "");
    outcome.process = player.value("process", "");
    outcome.stopped = player.value("stopped", "");
    const nlohmann::json latency = player.value("latency_ms", nlohmann::json::object());
    if (latency.is_object()) {
      outcome.reply_median_ms = latency.value("median", 0.0);
      outcome.reply_max_ms = latency.value("max", 0.0);
    }
  }
  // A bot that never joined is last, and counted as crashed.
  int next = static_cast<int>(joined);
  std::vector<bool> placed;
  for (PlayerOutcome& outcome : record->players) {
    placed.push_back(outcome.rank != 0);
    if (outcome.rank == 0) {
      outcome.rank = ++next;
      outcome.left = "disconnected";
      outcome.process = "did not join";
    }
  }
  if (std::find(placed.begin(), placed.end(), false) != placed.end()) {
    noteBotsNotJoined(setup, bots, placed, record);
  }
  record->ticks = summary.value("ticks", 0);
  record->play_ms = summary.value("game_wall_ms", 0.0);
  record->join_ms = summary.value("bot_join_ms", -1.0);
  return true;
}

// The folder is cleared first because readGame() and playing() go by the files in it: a summary or
// replay of an earlier run with the same seed would pass for this game's.
int ForkedGameLauncher::start(const GameSetup& setup, std::string* error) {
  if (!clearOwnFolder(setup.dir, error)) return -1;
  const int pid = startGame(setup, bots_);
  if (pid < 0) {
    *error = "cannot start game " + std::to_string(setup.fixture.index);
    return -1;
  }
  // The process id doubles as the game's id. Once added, the child is among those that wait()
  // waits for and stopAll() signals.
  games_.add(pid);
  return pid;
}

// `end` is filled only for ENDED. NONE_LEFT leaves the switch and becomes FAILED, so a caller that
// loops has to stop on it.
WaitOutcome ForkedGameLauncher::wait(GameEnd* end, int timeout_ms) {
  const ChildEnd ended = games_.wait(timeout_ms);
  switch (ended.outcome) {
    case ChildEnd::Outcome::ENDED:
      end->game = ended.pid;
      end->status = ended.status;
      end->cpu_ms = ended.cpu_ms;
      return WaitOutcome::ENDED;
    case ChildEnd::Outcome::INTERRUPTED:
      return WaitOutcome::CUT_SHORT;
    case ChildEnd::Outcome::TIMED_OUT:
      return WaitOutcome::TIMED_OUT;
    case ChildEnd::Outcome::NONE_LEFT:
      break;
  }
  return WaitOutcome::FAILED;
}

bool ForkedGameLauncher::results(const GameSetup& setup, const GameEnd& end, GameRecord* record,
                                 std::string* error) {
  return readGame(setup, bots_, end.status, record, error);
}

// The replay file is the only sign looked at, so a game set to keep none is reported as not
// playing throughout.
bool ForkedGameLauncher::playing(const GameSetup& setup) const {
  if (!setup.keep_replay) return false;
  return ::access(arena::RunFolder::ofGame(setup.dir, setup.fixture.seed).replay().c_str(), F_OK) == 0;
}

void ForkedGameLauncher::stopAll() {
  for (const int pid : games_.children()) ::kill(pid, SIGTERM);
}

}  // namespace league
