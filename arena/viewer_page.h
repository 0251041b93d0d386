// The replay viewer's page (viewer/viewer.html), built into the arena so that
// it can write a page with the replay inside it.
#ifndef KELVANOR_ARENA_VIEWER_PAGE_H_
#define KELVANOR_ARENA_VIEWER_PAGE_H_

#include <string>

namespace arena {

// The page as it stands in viewer/viewer.html.
const char* viewerTemplate();

// The page with `replay` (the replay file's text) in it: opened from disk, it
// shows that game and needs nothing else.
std::string viewerPage(const std::string& replay);

}  // namespace arena

#endif  // KELVANOR_ARENA_VIEWER_PAGE_H_
