#include "arena/replay/viewer_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define KELVANOR_HEAP_FIGURES 1
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANOR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELVANOR_SANITIZED 1
#endif

namespace arena {
namespace {

const std::string kPlaceholder = "/*KELVANOR-REPLAY*/";

// Base64 the plain way: six bits at a time from a string of bits.
std::string referenceBase64(const std::string& bytes) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bits;
  for (unsigned char c : bytes) {
    for (int i = 7; i >= 0; --i) bits.push_back((c >> i) & 1 ? '1' : '0');
  }
  while (bits.size() % 6 != 0) bits.push_back('0');
  std::string text;
  for (std::size_t at = 0; at < bits.size(); at += 6) {
    text.push_back(digits[std::stoul(bits.substr(at, 6), nullptr, 2)]);
  }
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

// The page built the plain way, all in memory: the replay as base64 in
// place of the template's first placeholder.
std::string referencePage(const std::string& replay) {
  std::string page = viewerTemplate();
  page.replace(page.find(kPlaceholder), kPlaceholder.size(), referenceBase64(replay));
  return page;
}

// Where two texts first differ, or npos; so that a failure does not print
// pages of text.
std::size_t firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return std::string::npos;
  const std::size_t shorter = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin()).first -
      a.begin());
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string freshFolder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "viewer-page-" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

#ifdef KELVANOR_VIEWER_HTML
// The template is built from viewer/viewer.html in pieces, joined at run
// time: joined, they are the page byte for byte.
TEST(ViewerPageTest, TheTemplateIsTheViewerPageByteForByte) {
  std::ifstream in(KELVANOR_VIEWER_HTML, std::ios::binary);
  ASSERT_TRUE(in) << KELVANOR_VIEWER_HTML;
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string made = viewerTemplate();
  EXPECT_EQ(made.size(), page.size());
  EXPECT_EQ(firstDifference(made, page), std::string::npos);
}
#endif

TEST(ViewerPageTest, EmbedsTheReplayWhereThePageReadsIt) {
  // A name that would end the element, and bytes of a compressed file.
  const std::string replay =
      std::string("\x1f\x8b\x08\x00\xff\x00", 6) + "{\"name\":\"</script><b>\"}\n";
  const std::string page = viewerPage(replay);
  const std::string data = "<script id=\"replay-data\" type=\"application/base64\">";
  const std::size_t at = page.find(data);
  ASSERT_NE(at, std::string::npos);
  const std::string embedded = referenceBase64(replay) + "</script>";
  EXPECT_EQ(page.substr(at + data.size(), embedded.size()), embedded);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  // The script still knows an empty page by its placeholder.
  EXPECT_NE(page.find("\"/*KELVANOR-REPLAY*/\""), std::string::npos);
  EXPECT_NE(std::string(viewerTemplate()).find("/*KELVANOR-REPLAY*/</script>"), std::string::npos);
}

// A replay of several chunks of every byte value, "<" on both sides of every
// chunk's end.
std::string replayAcrossChunks(std::size_t size) {
  std::string replay;
  for (std::size_t i = 0; i < size; ++i) replay.push_back(static_cast<char>((i * 131) & 0xff));
  for (std::size_t end = kViewerPageChunk; end < size; end += kViewerPageChunk) {
    replay[end - 1] = '<';
    replay[end] = '<';
  }
  return replay;
}

TEST(ViewerPageTest, StreamedPageIsThePlainOneByteForByte) {
  // Whole groups of three at the end, and one or two bytes left over.
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, 3 * kViewerPageChunk,
                                 3 * kViewerPageChunk + 1, 3 * kViewerPageChunk + 17}) {
    SCOPED_TRACE(size);
    const std::string replay = replayAcrossChunks(size);
    const std::string expected = referencePage(replay);
    std::istringstream in(replay);
    std::ostringstream out;
    ASSERT_TRUE(writeViewerPage(in, out));
    const std::string page = out.str();
    EXPECT_EQ(page.size(), expected.size());
    EXPECT_EQ(firstDifference(page, expected), std::string::npos);
    EXPECT_EQ(firstDifference(viewerPage(replay), expected), std::string::npos);
  }
}

TEST(ViewerPageTest, EmptyReplayLeavesNothingWhereThePlaceholderWas) {
  std::istringstream in("");
  std::ostringstream out;
  ASSERT_TRUE(writeViewerPage(in, out));
  std::string expected = viewerTemplate();
  expected.erase(expected.find(kPlaceholder), kPlaceholder.size());
  EXPECT_EQ(out.str(), expected);
}

// Heap the allocator has handed out, in bytes; 0 where it does not say.
std::size_t heapInUse() {
#if defined(KELVANOR_HEAP_FIGURES)
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

void noteHeap(std::size_t& peak) { peak = std::max(peak, heapInUse()); }

// Hands out `lines` copies of one replay line, a buffer at a time, never
// holding more than that buffer; it notes the heap each time it refills.
class GeneratedReplay : public std::streambuf {
 public:
  GeneratedReplay(std::string line, std::size_t lines, std::size_t& heap_peak)
      : line_(std::move(line)), lines_left_(lines), heap_peak_(heap_peak) {
    buffer_.reserve(256 * line_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    noteHeap(heap_peak_);
    if (lines_left_ == 0) return traits_type::eof();
    buffer_.clear();
    while (lines_left_ > 0 && buffer_.size() + line_.size() <= buffer_.capacity()) {
      buffer_ += line_;
      --lines_left_;
    }
    setg(&buffer_[0], &buffer_[0], &buffer_[0] + buffer_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  const std::string line_;
  std::size_t lines_left_;
  std::size_t& heap_peak_;
  std::string buffer_;
};

// Counts what is written to it, and its "<", and keeps none of it; it notes
// the heap every mebibyte.
class CountingPage : public std::streambuf {
 public:
  explicit CountingPage(std::size_t& heap_peak) : heap_peak_(heap_peak) {}

  std::size_t size() const { return size_; }
  std::size_t lessThans() const { return less_thans_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const std::size_t n = static_cast<std::size_t>(count);
    less_thans_ += static_cast<std::size_t>(std::count(data, data + n, '<'));
    add(n);
    return count;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '<') ++less_thans_;
    add(1);
    return c;
  }

 private:
  void add(std::size_t n) {
    const std::size_t mebibyte = 1024 * 1024;
    if ((size_ + n) / mebibyte != size_ / mebibyte) noteHeap(heap_peak_);
    size_ += n;
  }

  std::size_t& heap_peak_;
  std::size_t size_ = 0;
  std::size_t less_thans_ = 0;
};

TEST(ViewerPageTest, MemoryDoesNotGrowWithTheReplay) {
  // Two "<" a line; 64 MiB of replay in all.
  const std::string line =
      "{\"type\":\"tick\",\"t\":4096,\"clouds\":[[1,2.5,3.25,0.5]],\"say\":\"<3 </b>\"}\n";
  const std::size_t lines = (64u * 1024 * 1024) / line.size();
  const std::size_t replay_size = lines * line.size();

  std::size_t heap_peak = 0;
  GeneratedReplay source(line, lines, heap_peak);
  CountingPage sink(heap_peak);
  std::istream replay(&source);
  std::ostream page(&sink);
  const std::size_t heap_before = heapInUse();
  heap_peak = heap_before;
  ASSERT_TRUE(writeViewerPage(replay, page));
  noteHeap(heap_peak);

  const std::string page_template = viewerTemplate();
  EXPECT_EQ(sink.size(), page_template.size() - kPlaceholder.size() + (replay_size + 2) / 3 * 4);
  // Only the template's own "<" are there; base64 has none.
  EXPECT_EQ(sink.lessThans(),
            static_cast<std::size_t>(std::count(page_template.begin(), page_template.end(), '<')));

#if defined(KELVANOR_SANITIZED) || !defined(KELVANOR_HEAP_FIGURES)
  GTEST_SKIP() << "no heap figures from the plain allocator in this build";
#else
  EXPECT_LT(heap_peak - heap_before, 4u * 1024 * 1024);
#endif
}

// A stream that fails every read.
class BrokenReplay : public std::streambuf {
 protected:
  int_type underflow() override { throw std::ios_base::failure("disk gone"); }
};

TEST(ViewerPageTest, FailsWhenTheReplayCannotBeRead) {
  BrokenReplay source;
  std::istream replay(&source);
  std::ostringstream page;
  EXPECT_FALSE(writeViewerPage(replay, page));
  EXPECT_TRUE(replay.bad());

  std::istringstream failed("{}\n");
  failed.setstate(std::ios::failbit);
  std::ostringstream other;
  EXPECT_FALSE(writeViewerPage(failed, other));
}

TEST(ViewerPageTest, FailsWhenThePageCannotBeWritten) {
  std::istringstream replay("{\"type\":\"header\"}\n");
  std::ostringstream page;
  page.setstate(std::ios::badbit);
  EXPECT_FALSE(writeViewerPage(replay, page));
}

TEST(ViewerPageTest, WritesThePageFileFromTheReplayFile) {
  const std::string folder = freshFolder("written");
  const std::string replay_text = replayAcrossChunks(2 * kViewerPageChunk + 5);
  std::ofstream(folder + "/replay.ndjson", std::ios::binary) << replay_text;
  ASSERT_TRUE(writeViewerPageFile(folder + "/replay.ndjson", folder + "/replay.html"));
  EXPECT_EQ(firstDifference(fileText(folder + "/replay.html"), referencePage(replay_text)),
            std::string::npos);
}

TEST(ViewerPageTest, LeavesNoPageWhenTheReplayFileIsMissing) {
  const std::string folder = freshFolder("no-replay");
  EXPECT_FALSE(writeViewerPageFile(folder + "/missing.ndjson", folder + "/replay.html"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/replay.html"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(ViewerPageTest, LeavesNoPageWhenThePageFolderIsMissing) {
  const std::string folder = freshFolder("no-folder");
  std::ofstream(folder + "/replay.ndjson", std::ios::binary) << "{\"type\":\"header\"}\n";
  const std::string page = folder + "/missing/replay.html";
  EXPECT_FALSE(writeViewerPageFile(folder + "/replay.ndjson", page));
  EXPECT_FALSE(std::filesystem::exists(page));
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

TEST(ViewerPageTest, RemovesThePageBegunWhenTheReplayCannotBeRead) {
  // A folder opens as a file here, but reading it fails.
  const std::string folder = freshFolder("unreadable");
  std::filesystem::create_directories(folder + "/replay.ndjson");
  const std::string page = folder + "/replay.html";
  EXPECT_FALSE(writeViewerPageFile(folder + "/replay.ndjson", page));
  EXPECT_FALSE(std::filesystem::exists(page));
}

}  // namespace
}  // namespace arena
