/*
 * Refuses every call, changing nothing but `why`.
 */
#include "arena/platform/own_network.h"

namespace arena {

// `why` must not be null.
OwnNetwork enterOwnNetwork(std::string* why) {
  *why = "no network of its own on this system";
  return OwnNetwork::REFUSED;
}

}  // namespace arena
