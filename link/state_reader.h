// Reads one game state from the server into the cloud list.
#ifndef KELVANOR_LINK_STATE_READER_H_
#define KELVANOR_LINK_STATE_READER_H_

#include <memory>

#include "link/connection.h"
#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {

// Clears `list`, sends "GET_STATE\n" and reads one whole state. Returns the
// own cloud, owned by the caller and in no list, with `list` refilled by every
// other cloud in ascending vapour order. Returns null when the state cannot be
// read, and also for a state read to its end in which no cloud line carried
// the own index; the list then keeps the clouds inserted before that.
std::unique_ptr<Cloud> readState(Connection& connection, CloudList& list);

}  // namespace kelvanor

#endif  // KELVANOR_LINK_STATE_READER_H_
