#include "arena/live/live_http.h"

#include <cstring>

#include "arena/replay/viewer_page.h"

namespace arena {

namespace {

// The marker in the viewer's script that says where the stream is.
constexpr const char* kLiveMarker = "/*KELVANOR-LIVE*/null";

// Whether a page of this server sent the request: its Host names this
// server, and a WebSocket's Origin is this server's page. A page of any
// other site that a name of its own points to 127.0.0.1 is refused.
bool fromOurPage(const LiveRequest& request, std::uint16_t port, bool need_origin) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string& host = request.host;
  const bool host_ok = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  if (!need_origin) return host_ok;
  const std::string& origin = request.origin;
  return host_ok &&
         (origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix);
}

}  // namespace

std::string livePage() {
  std::string page = viewerTemplate();
  const std::size_t at = page.find(kLiveMarker);
  if (at != std::string::npos) {
    page.replace(at, std::strlen(kLiveMarker), std::string("\"") + kLiveStreamPath + "\"");
  }
  return page;
}

LiveReply answerLiveRequest(const LiveRequest& request, std::uint16_t port,
                            const std::string& page) {
  LiveReply reply;
  if (!fromOurPage(request, port, false)) {
    reply.status = 403;
    reply.body = "forbidden\n";
  } else if (request.method != "GET") {
    reply.status = 405;
    reply.body = "method not allowed\n";
  } else if (request.resource == "/favicon.ico") {
    reply.status = 204;  // the page has none
  } else if (request.resource != "/") {
    reply.status = 404;
    reply.body = "not found\n";
  } else {
    reply.status = 200;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = page;
  }
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return reply;
}

bool opensLiveStream(const LiveRequest& request, std::uint16_t port) {
  return request.resource == kLiveStreamPath && fromOurPage(request, port, true);
}

}  // namespace arena
