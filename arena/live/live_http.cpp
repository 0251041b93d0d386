#include "arena/live/live_http.h"

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "arena/replay/replay.h"
#include "arena/replay/viewer_page.h"

namespace arena {

namespace {

// The markers in the viewer's script that say where the stream is, and
// where the arena runs and writes its replay.
constexpr const char* kLiveMarker = "/*KELVANOR-LIVE*/null";
constexpr const char* kPlaceMarker = "/*KELVANOR-LIVE-PLACE*/null";

// The place of the game's files as a JavaScript value in the page's script:
// JSON with no "<" in it, so that a path cannot end the script element.
std::string placeValue(const std::string& replay_path) {
  nlohmann::json place = nlohmann::json::object();
  const std::string folder = workingFolder();
  if (!folder.empty()) place["folder"] = folder;
  if (!replay_path.empty()) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(replay_path), error);
    place["replay"] = error ? replay_path : absolute.u8string();
  }
  std::string text = place.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string value;
  for (const char c : text) {
    if (c == '<') {
      value += "\\u003c";
    } else {
      value += c;
    }
  }
  return value;
}

void replaceMarker(std::string* page, const char* marker, const std::string& value) {
  const std::size_t at = page->find(marker);
  if (at != std::string::npos) page->replace(at, std::strlen(marker), value);
}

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

std::string livePage(const std::string& replay_path) {
  std::string page = viewerTemplate();
  replaceMarker(&page, kLiveMarker, std::string("\"") + kLiveStreamPath + "\"");
  replaceMarker(&page, kPlaceMarker, placeValue(replay_path));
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
