/*
 * Decides in order: options without players return at once, options with a need for the machine's
 * network return before `enter` is called, and only the rest call it.
 */
#include "arena/server/play_network.h"

#include <ostream>

namespace arena {

namespace {

constexpr const char* kAnyoneJoins = ": anything on the machine can join it";

}  // namespace

bool enterPlayNetwork(const Options& options, std::ostream& out, std::string* error,
                      NetworkEntry enter) {
  // No players, no game: the server says why.
  if (options.bots.empty() && options.wait == 0) return true;
  const std::string need = machineNetworkNeed(options);
  if (!need.empty()) {
    // A browser on the machine reads the live view's page.
    out << "network: the machine's, for " << need
        << (need == "--live" ? " (its page is for the machine's browser)" : "") << kAnyoneJoins
        << std::endl;
    return true;
  }
  std::string why;
  const OwnNetwork entered = enter(&why);
  if (entered == OwnNetwork::ENTERED) {
    out << "network: the arena's own, which only its bots can join (--network machine for the "
           "machine's)"
        << std::endl;
    return true;
  }
  // REFUSED falls through to the machine's network unless the options insist on OWN; FAILED is an
  // error in either case. Nothing is written to `out` here, so the caller has only `error` to
  // show.
  if (entered == OwnNetwork::FAILED || options.network == NetworkMode::OWN) {
    *error = "cannot play in a network of its own: " + why;
    return false;
  }
  out << "network: the machine's, as " << why << kAnyoneJoins << std::endl;
  return true;
}

}  // namespace arena
