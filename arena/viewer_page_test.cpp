#include "arena/viewer_page.h"

#include <gtest/gtest.h>

#include <string>

namespace arena {
namespace {

TEST(ViewerPageTest, EmbedsTheReplayWhereThePageReadsIt) {
  const std::string replay = "{\"type\":\"header\",\"players\":[{\"name\":\"</script><b>\"}]}\n";
  const std::string page = viewerPage(replay);
  const std::string data = "<script id=\"replay-data\" type=\"application/x-ndjson\">";
  const std::size_t at = page.find(data);
  ASSERT_NE(at, std::string::npos);
  // The name's "<" is escaped, so the data element ends where the page says.
  const std::string embedded =
      "{\"type\":\"header\",\"players\":[{\"name\":\"\\u003c/script>\\u003cb>\"}]}\n</script>";
  EXPECT_EQ(page.substr(at + data.size(), embedded.size()), embedded);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  // The script still knows an empty page by its placeholder.
  EXPECT_NE(page.find("\"/*KELVANOR-REPLAY*/\""), std::string::npos);
  EXPECT_NE(std::string(viewerTemplate()).find("/*KELVANOR-REPLAY*/</script>"),
            std::string::npos);
}

}  // namespace
}  // namespace arena
