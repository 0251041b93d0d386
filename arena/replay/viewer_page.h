// The replay viewer's page (viewer/viewer.html), built into the arena so that
// it can write a page with the replay inside it.
#ifndef KELVANOR_ARENA_REPLAY_VIEWER_PAGE_H_
#define KELVANOR_ARENA_REPLAY_VIEWER_PAGE_H_

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

namespace arena {

// The page as it stands in viewer/viewer.html.
const char* viewerTemplate();

// How much of the replay writeViewerPage reads at a time; its memory is a
// few buffers of this size, however long the replay is.
constexpr std::size_t kViewerPageChunk = 64 * 1024;

// Writes the page with the replay read from `replay` (the replay file's
// bytes, any format) in it as base64: opened from disk, it shows that game
// and needs nothing else.
// The replay goes through a chunk at a time, never whole. False when
// `replay` cannot be read (it is already failed, or reading it goes bad) or
// `page` fails; `page` may then hold part of the page.
bool writeViewerPage(std::istream& replay, std::ostream& page);

// writeViewerPage from the file at `replay_path` to the file at `page_path`,
// both as bytes. False when either cannot be opened or the page is not all
// written; a page begun is then removed, so none is left half written.
bool writeViewerPageFile(const std::string& replay_path, const std::string& page_path);

// Copies what `in` holds to `out` as base64 (RFC 4648, "=" padded), a chunk
// at a time as writeViewerPage does: the text has no "<", so it may stand in
// a script element of a page. False when `in` goes bad or `out` fails.
bool writeBase64(std::istream& in, std::ostream& out);

// The page for `replay` as a string, as writeViewerPage writes it.
std::string viewerPage(const std::string& replay);

}  // namespace arena

#endif  // KELVANOR_ARENA_REPLAY_VIEWER_PAGE_H_
