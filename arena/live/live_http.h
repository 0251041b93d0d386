// What the live view answers over HTTP, as values: a request's method,
// resource, Host and Origin in, the status, headers and body of the reply
// out, with no socket in sight. Only this server's own page is served, and
// only that page opens the stream; everything here is a plain function.
#ifndef KELVANOR_ARENA_LIVE_LIVE_HTTP_H_
#define KELVANOR_ARENA_LIVE_LIVE_HTTP_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace arena {

// The path of the stream on the live view's server.
constexpr const char* kLiveStreamPath = "/live";

// What the live view reads of a request; a header that is absent is empty.
struct LiveRequest {
  std::string method;
  std::string resource;
  std::string host;
  std::string origin;
};

// The reply to a request that is not a WebSocket's: its status code, the
// headers in the order they are added, and the body (none when empty).
struct LiveReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The viewer's page with the stream's path in its script, and where the
// game's files are: the arena's working folder (where its bots run) and
// `replay_path`, the replay being written (none when empty), both absolute,
// so that the page's command to start a game from a tick works from any
// folder.
std::string livePage(const std::string& replay_path = std::string());

// The reply to `request` made to the server on 127.0.0.1:`port` whose page
// is `page`: the page for GET / addressed to this server, nothing for its
// icon, a refusal for anything else.
LiveReply answerLiveRequest(const LiveRequest& request, std::uint16_t port,
                            const std::string& page);

// Whether a WebSocket handshake of `request` may open the stream: it asks
// for kLiveStreamPath, is addressed to 127.0.0.1:`port` and comes from this
// server's page. One that may not is refused with 403.
bool opensLiveStream(const LiveRequest& request, std::uint16_t port);

}  // namespace arena

#endif  // KELVANOR_ARENA_LIVE_LIVE_HTTP_H_
