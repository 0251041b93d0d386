/*
 * Turns each drawing into one text line for the player to print. The public methods only choose
 * the kind and arrange their arguments; add() formats and stores the result. circle(1, 2.5, 3,
 * "cyan") gives "@draw circle cyan 1.00 2.50 3.00".
 */
#include "players/common/sketch.h"

#include <cmath>
#include <cstdio>

namespace kelvanor {
namespace players {

void Sketch::add(const char* kind, const std::string& colour, const std::vector<double>& numbers,
                 const std::string& tail) {
  std::string line = std::string("@draw ") + kind;
  if (!colour.empty()) line += " " + colour;
  for (double number : numbers) {
    // Returns before anything is stored, so a NaN or infinity leaves no partial line.
    if (!std::isfinite(number)) return;
    char text[64];
    std::snprintf(text, sizeof text, " %.2f", number);
    line += text;
  }
  if (!tail.empty()) line += " " + tail;
  lines_.push_back(line);
}

void Sketch::line(double x1, double y1, double x2, double y2, const std::string& colour) {
  add("line", colour, {x1, y1, x2, y2}, "");
}

void Sketch::arrow(double x1, double y1, double x2, double y2, const std::string& colour) {
  add("arrow", colour, {x1, y1, x2, y2}, "");
}

void Sketch::circle(double x, double y, double r, const std::string& colour) {
  add("circle", colour, {x, y, r}, "");
}

void Sketch::point(double x, double y, const std::string& colour) {
  add("point", colour, {x, y}, "");
}

void Sketch::markNth(std::size_t index, const std::string& label, const std::string& colour) {
  // The index travels in the tail because add() would write a number as "4.00", not "4".
  add("mark-nth", colour, {},
      label.empty() ? std::to_string(index) : std::to_string(index) + " " + label);
}

void Sketch::text(double x, double y, const std::string& words, const std::string& colour) {
  // The words go last, since they may contain spaces.
  add("text", colour, {x, y}, words);
}

}  // namespace players
}  // namespace kelvanor
