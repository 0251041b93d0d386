// The live view's HTTP answers as values: which requests are served, with
// what bytes, and which may open the stream.

#include "arena/live/live_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace arena {
namespace {

constexpr std::uint16_t kPort = 4711;
const std::string kHost = "127.0.0.1:4711";
const std::string kPage = "<html>the page</html>\n";

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string describe(const LiveRequest& r) {
  return r.method + " " + r.resource + " Host: " + r.host + " Origin: " + r.origin;
}

TEST(LiveHttpTest, ServesItsPageOnlyToRequestsAddressedToIt) {
  const Headers nosniff = {{"X-Content-Type-Options", "nosniff"}};
  const Headers page_headers = {{"Content-Type", "text/html; charset=utf-8"},
                                {"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"}};
  struct Case {
    LiveRequest request;
    int status;
    std::string body;
    Headers headers;
  };
  const Case cases[] = {
      {{"GET", "/", kHost, ""}, 200, kPage, page_headers},
      {{"GET", "/", "localhost:4711", ""}, 200, kPage, page_headers},
      // An Origin does not matter to the page itself.
      {{"GET", "/", kHost, "http://example.org"}, 200, kPage, page_headers},
      {{"GET", "/favicon.ico", kHost, ""}, 204, "", nosniff},  // the page has none
      {{"GET", "/replay.jsonl", kHost, ""}, 404, "not found\n", nosniff},
      {{"GET", "/live", kHost, ""}, 404, "not found\n", nosniff},  // the stream is a WebSocket
      {{"POST", "/", kHost, ""}, 405, "method not allowed\n", nosniff},
      {{"HEAD", "/", kHost, ""}, 405, "method not allowed\n", nosniff},
      // A name of another site pointed at 127.0.0.1, another port, none.
      {{"GET", "/", "example.org:4711", ""}, 403, "forbidden\n", nosniff},
      {{"GET", "/", "127.0.0.1:4712", ""}, 403, "forbidden\n", nosniff},
      {{"GET", "/", "127.0.0.1", ""}, 403, "forbidden\n", nosniff},
      {{"GET", "/", "", ""}, 403, "forbidden\n", nosniff},
      // The Host is checked before the method and the path.
      {{"POST", "/nowhere", "example.org", ""}, 403, "forbidden\n", nosniff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.request));
    const LiveReply reply = answerLiveRequest(c.request, kPort, kPage);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers, c.headers);
  }
}

TEST(LiveHttpTest, OnlyItsOwnPageOpensTheStream) {
  struct Case {
    LiveRequest request;
    bool opens;
  };
  const Case cases[] = {
      {{"GET", "/live", kHost, "http://127.0.0.1:4711"}, true},
      {{"GET", "/live", kHost, "http://localhost:4711"}, true},
      {{"GET", "/live", "localhost:4711", "http://127.0.0.1:4711"}, true},
      {{"GET", "/live", kHost, "http://example.org"}, false},  // a page of another site
      {{"GET", "/live", kHost, "http://127.0.0.1:4712"}, false},
      {{"GET", "/live", kHost, ""}, false},
      {{"GET", "/live", "example.org:4711", "http://127.0.0.1:4711"}, false},
      {{"GET", "/other", kHost, "http://127.0.0.1:4711"}, false},
      {{"GET", "/live/", kHost, "http://127.0.0.1:4711"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.request));
    EXPECT_EQ(opensLiveStream(c.request, kPort), c.opens);
  }
}

TEST(LiveHttpTest, ThePageNamesTheStream) {
  const std::string page = livePage();
  EXPECT_NE(page.find("const LIVE_STREAM = \"/live\";"), std::string::npos);
  EXPECT_EQ(page.find("/*KELVANOR-LIVE*/"), std::string::npos);
}

// The value the page's script is given for LIVE_PLACE, as JSON.
nlohmann::json placeOf(const std::string& page) {
  const std::string marker = "const LIVE_PLACE = ";
  const std::size_t at = page.find(marker);
  if (at == std::string::npos) return "no LIVE_PLACE";
  const std::size_t from = at + marker.size();
  return nlohmann::json::parse(page.substr(from, page.find(";\n", from) - from));
}

TEST(LiveHttpTest, ThePageNamesTheFolderAndTheReplayAbsolute) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string folder = here.u8string();
  // A path from the root of this drive (none on POSIX), in the system's
  // own separators.
  const auto rooted = [&](const char* path) {
    return (here.root_name() / std::filesystem::u8path(path)).make_preferred().u8string();
  };
  struct Case {
    std::string replay;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"", {{"folder", folder}}},
      {"runs/seed-3/replay-3.jsonl.gz",
       {{"folder", folder},
        {"replay", (here / "runs" / "seed-3" / "replay-3.jsonl.gz").u8string()}}},
      {"/srv/a b/replay-3.jsonl.gz",
       {{"folder", folder}, {"replay", rooted("/srv/a b/replay-3.jsonl.gz")}}},
      // Nothing in a path ends the script element early.
      {"/srv/</script><script>x()</script>/r.jsonl.gz",
       {{"folder", folder}, {"replay", rooted("/srv/</script><script>x()</script>/r.jsonl.gz")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replay);
    const std::string page = livePage(c.replay);
    EXPECT_EQ(placeOf(page), c.expected);
    EXPECT_EQ(page.find("/*KELVANOR-LIVE-PLACE*/"), std::string::npos);
    EXPECT_EQ(page.find("<script>x()"), std::string::npos);
  }
}

}  // namespace
}  // namespace arena
