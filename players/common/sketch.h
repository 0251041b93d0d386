// What a sample player draws on the game in one turn: lines of its own
// output that the arena keeps with the replay and the viewer draws at that
// turn's tick (arena/RULES.md, "Drawings"). Plain values; the player prints
// them.
#ifndef KELVANOR_PLAYERS_COMMON_SKETCH_H_
#define KELVANOR_PLAYERS_COMMON_SKETCH_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kelvanor {
namespace players {

class Sketch {
 public:
  // Each adds one drawing in the world's units; `colour` is a name the
  // viewer knows ("cyan") or "#rrggbb", empty for the player's own. A
  // drawing with a number that is not finite is left out.
  void line(double x1, double y1, double x2, double y2, const std::string& colour = "");
  void arrow(double x1, double y1, double x2, double y2, const std::string& colour = "");
  void circle(double x, double y, double r, const std::string& colour = "");
  void point(double x, double y, const std::string& colour = "");
  // A mark on the cloud at place `index` among the state's cloud lines,
  // which follows that cloud, with a short label (may be empty).
  void markNth(std::size_t index, const std::string& label, const std::string& colour = "");
  void text(double x, double y, const std::string& words, const std::string& colour = "");

  // The drawings' lines, without line ends, in the order they were added.
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  void add(const char* kind, const std::string& colour, const std::vector<double>& numbers,
           const std::string& tail);

  std::vector<std::string> lines_;
};

}  // namespace players
}  // namespace kelvanor

#endif  // KELVANOR_PLAYERS_COMMON_SKETCH_H_
