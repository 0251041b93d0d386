/*
 * Builds one HTML page that holds two replays and the result of comparing them.
 * writeComparePageFile opens the file and hands its stream to writeComparePage, which sends out
 * fixed markup, the escaped names and summary, four blocks of base64 data and then the script. In
 * the browser the script decodes the comparison and the viewer's page, puts each replay's base64
 * in place of a marker in that page, and loads the results into the two frames. From then on the
 * page and the frames exchange messages, and the slider's tick is the state that ties them
 * together.
 */
#include "arena/replay/compare_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "arena/replay/replay_compare_command.h"
#include "arena/replay/viewer_page.h"

namespace arena {

namespace {

// The head is left open after the style, because writeComparePage still has to add the title,
// which depends on the names, and closes it there. The class "stacked" turns the row of games into
// a column; the script sets it from the checkbox.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
  body { margin: 0; font: 13px system-ui, sans-serif; background: #0c1118; color: #d8dee9;
         display: flex; flex-direction: column; height: 100vh; }
  header { padding: 6px 10px; border-bottom: 1px solid #2f3b4d; }
  h1 { font-size: 15px; margin: 0 0 4px; }
  #controls { display: flex; gap: 8px; align-items: center; }
  #slider { flex: 1; }
  #games { flex: 1; display: flex; min-height: 0; }
  #games.stacked { flex-direction: column; }
  #games section { flex: 1; display: flex; flex-direction: column; min-width: 0; min-height: 0; }
  #games h2 { font-size: 13px; margin: 2px 6px; }
  iframe { flex: 1; border: 1px solid #2f3b4d; width: 100%; min-height: 300px; }
  .dim { color: #8a96a8; }
</style>
)";

// Closes the header element that writeComparePage opens before the title and summary, so it must
// come straight after them. The slider starts with the range 0 to 0 and gets its real range once a
// viewer reports its first and last tick.
constexpr const char* kControls = R"(<div id="controls">
<button id="back" title="Left arrow">&#x25C0; step</button>
<input id="slider" type="range" min="0" max="0" value="0">
<button id="forward" title="Right arrow">step &#x25B6;</button>
<span id="tick-label">tick</span>
<button id="first-difference">first difference</button>
<label><input id="stacked" type="checkbox"> one over the other</label>
</div>
</header>
)";

// Both viewers get the viewer's page with their replay in it, and follow
// the one slider; a move in either viewer moves the other. A viewer's
// answer to the page's own move is not followed, so that a game shorter
// than the other stays at its last tick without pulling the slider back.
constexpr const char* kScript = R"js(<script>
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const data = (id) => $(id).textContent.trim();
  const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const comparison = JSON.parse(new TextDecoder().decode(bytesOf(data("comparison"))));
  const viewerPage = new TextDecoder().decode(bytesOf(data("viewer-page")));
  const PLACEHOLDER = "/*KELVANOR-REPLAY*/";
  const sides = ["a", "b"];
  const frames = { a: $("frame-a"), b: $("frame-b") };
  const shown = { a: null, b: null }, asked = { a: false, b: false };
  const isWhole = (v) => Number.isSafeInteger(v) && v >= 0;
  let tick = comparison.open_tick;
  function label() {
    const of = (side) => (shown[side] ? String(shown[side].tick) : "-");
    $("tick-label").textContent = "tick " + tick + " (A " + of("a") + ", B " + of("b") + ")";
  }
  function showAll(t) {
    tick = t;
    $("slider").value = t;
    for (const side of sides) {
      if (!shown[side]) continue;
      asked[side] = true;
      frames[side].contentWindow.postMessage({ kelvanor: "show", tick: t, marks: comparison.marks }, "*");
    }
    label();
  }
  window.addEventListener("message", (e) => {
    const side = sides.find((s) => frames[s].contentWindow === e.source);
    const m = e.data;
    if (!side || !m || m.kelvanor !== "viewer" || ![m.tick, m.first, m.last].every(isWhole)) return;
    const opening = !shown[side];
    shown[side] = { tick: m.tick, first: m.first, last: m.last };
    const open = sides.filter((s) => shown[s]).map((s) => shown[s]);
    $("slider").min = Math.min(...open.map((s) => s.first));
    $("slider").max = Math.max(...open.map((s) => s.last));
    if (opening) {
      asked[side] = true;
      frames[side].contentWindow.postMessage({ kelvanor: "show", tick, marks: comparison.marks }, "*");
    } else if (asked[side]) {
      asked[side] = false;
    } else if (m.tick !== tick) {
      showAll(m.tick);
    }
    $("slider").value = tick;
    label();
  });
  for (const side of sides) {
    const at = viewerPage.indexOf(PLACEHOLDER);
    frames[side].srcdoc = viewerPage.slice(0, at) + data("replay-" + side) +
                          viewerPage.slice(at + PLACEHOLDER.length);
  }
  $("slider").oninput = (e) => showAll(Number(e.target.value));
  $("back").onclick = () => showAll(Math.max(Number($("slider").min), tick - 1));
  $("forward").onclick = () => showAll(Math.min(Number($("slider").max), tick + 1));
  $("first-difference").onclick = () => showAll(comparison.same ? tick : comparison.first_tick);
  $("first-difference").disabled = !!comparison.same;
  $("stacked").onchange = (e) => $("games").classList.toggle("stacked", e.target.checked);
  document.addEventListener("keydown", (e) => {
    if (e.target.tagName === "INPUT" && e.target.type !== "range") return;
    if (e.key === "ArrowLeft") { e.preventDefault(); $("back").onclick(); }
    if (e.key === "ArrowRight") { e.preventDefault(); $("forward").onclick(); }
  });
  window.compare = {
    comparison,
    get tick() { return tick; },
    shown: (side) => shown[side],
    showAll,
  };
  label();
})();
</script>
</body>
</html>
)js";

// A stream that has failed stays failed, so the result covers earlier writes too, and calls joined
// by && stop at the first failure.
bool writeText(std::ostream& page, const std::string& text) {
  page.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(page);
}

// A browser does not run a script of this type, so the element only holds text that the page's
// script finds by `id`. Base64 has no '<', so nothing in a replay or a name can end the element
// early. `id` goes in unescaped; the callers here pass literals.
bool writeScriptData(std::ostream& page, const char* id, std::istream& in) {
  return writeText(page, std::string("<script id=\"") + id + "\" type=\"application/base64\">") &&
         writeBase64(in, page) && writeText(page, "</script>\n");
}

// only_in is tested before the cloud list, so a tick that one game lacks is reported as such even
// when the list is empty: first_tick 120 with only_in 'a' gives "The games differ from tick 120,
// which only A holds."
std::string summaryText(const ReplayComparison& comparison) {
  if (comparison.same) return "The same game: the same world at every tick.";
  std::string text = "The games differ from tick " + std::to_string(comparison.first_tick);
  if (comparison.only_in != 0) {
    return text + ", which only " + (comparison.only_in == 'a' ? "A" : "B") + " holds.";
  }
  // With no cloud listed there is no id to name and nothing to mark, so the text says why the page
  // shows no red.
  if (comparison.clouds.empty()) return text + ", below the hundredths the replays hold.";
  text += ": clouds";
  // At most 20 ids are spelled out to keep the line short: 23 clouds give 20 ids and "and 3 more".
  for (std::size_t i = 0; i < comparison.clouds.size() && i < 20; ++i) {
    text += (i == 0 ? " " : ", ") + std::to_string(comparison.clouds[i].id);
  }
  if (comparison.clouds.size() > 20) text += " and " + std::to_string(comparison.clouds.size() - 20) + " more";
  return text + " (marked in red).";
}

}  // namespace

// With from_tick 0, a first difference at tick 120 opens the page at 115, and one at tick 3 opens
// it at 0, since 3 - 5 would lie before the first tick compared.
int compareOpenTick(const ReplayComparison& comparison) {
  if (comparison.same) return comparison.from_tick;
  return std::max(comparison.from_tick, comparison.first_tick - kCompareLeadTicks);
}

// Goes over the source once, so the & of a reference just added is not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

nlohmann::json comparePageJson(const ReplayComparison& comparison, const std::string& name_a,
                               const std::string& name_b) {
  nlohmann::json json = comparisonJson(comparison, name_a, name_b);
  json["open_tick"] = compareOpenTick(comparison);
  nlohmann::json marks = nlohmann::json::array();
  // Every id goes in, also those that summaryText leaves out after the twentieth.
  for (const CloudDifference& cloud : comparison.clouds) marks.push_back(cloud.id);
  json["marks"] = marks;
  json["name_a"] = name_a;
  json["name_b"] = name_b;
  return json;
}

bool writeComparePage(const std::string& replay_a, const std::string& replay_b,
                      const ReplayComparison& comparison, const std::string& name_a,
                      const std::string& name_b, std::ostream& page, std::string* error) {
  // Binary mode keeps the replay's compressed bytes as they are on platforms that convert line
  // ends in text mode.
  std::ifstream a(replay_a, std::ios::binary);
  std::ifstream b(replay_b, std::ios::binary);
  // Both replays are opened before the first byte of the page goes out, so a replay that cannot be
  // opened leaves `page` untouched. When neither opens, the error names the first.
  if (!a.is_open() || !b.is_open()) {
    *error = "cannot read " + (a.is_open() ? replay_b : replay_a);
    return false;
  }
  const std::string title = "A " + name_a + " / B " + name_b;
  // The names may hold bytes that are not UTF-8, on which a plain dump would throw; with this
  // handler they become U+FFFD.
  std::istringstream json(comparePageJson(comparison, name_a, name_b)
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::istringstream viewer(viewerTemplate());
  // The order is part of the page's working: the script runs as soon as the browser reaches it and
  // looks up the frames, controls and data blocks at once, so it has to come last. The flush is in
  // the chain because a buffered stream may not report a full disk before it.
  const bool written =
      writeText(page, kHead) &&
      writeText(page, "<title>" + escapeMarkup(title) + "</title>\n</head>\n<body>\n<header>\n") &&
      writeText(page, "<h1 id=\"title\">" + escapeMarkup(title) + "</h1>\n<p id=\"summary\">" +
                          escapeMarkup(summaryText(comparison)) + "</p>\n") &&
      writeText(page, kControls) &&
      writeText(page, "<div id=\"games\">\n<section><h2 id=\"name-a\">A: " + escapeMarkup(name_a) +
                          "</h2><iframe id=\"frame-a\" title=\"A\"></iframe></section>\n"
                          "<section><h2 id=\"name-b\">B: " + escapeMarkup(name_b) +
                          "</h2><iframe id=\"frame-b\" title=\"B\"></iframe></section>\n</div>\n") &&
      writeScriptData(page, "comparison", json) && writeScriptData(page, "viewer-page", viewer) &&
      writeScriptData(page, "replay-a", a) && writeScriptData(page, "replay-b", b) &&
      writeText(page, kScript) && static_cast<bool>(page.flush());
  if (!written) *error = "cannot write the compare page";
  return written;
}

bool writeComparePageFile(const std::string& replay_a, const std::string& replay_b,
                          const ReplayComparison& comparison, const std::string& name_a,
                          const std::string& name_b, const std::string& page_path,
                          std::string* error) {
  // Opening empties a file already at the path, so after a failed write neither the old page nor a
  // part of the new one remains.
  std::ofstream page(page_path, std::ios::binary | std::ios::trunc);
  if (!page.is_open()) {
    *error = "cannot write " + page_path;
    return false;
  }
  bool written = writeComparePage(replay_a, replay_b, comparison, name_a, name_b, page, error);
  // Closing writes out what is still buffered and can itself fail, so the stream is checked again
  // afterwards. An error that writeComparePage has already set is kept.
  page.close();
  if (written && page.fail()) {
    written = false;
    *error = "cannot write " + page_path;
  }
  // Comes after the close, since some platforms refuse to remove an open file.
  if (!written) std::remove(page_path.c_str());
  return written;
}

}  // namespace arena
