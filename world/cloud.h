// One cloud of a game state, which is also the node type of CloudList.
//
// A Cloud holds no resources: `next` never owns, and freeing a record releases
// its memory only. A record belongs to the list that links it, or to whoever
// holds the std::unique_ptr it was handed out in. Single-threaded.
#ifndef KELVANOR_WORLD_CLOUD_H_
#define KELVANOR_WORLD_CLOUD_H_

#include <cstdint>

namespace kelvanor {

class Connection;

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;
};

enum CloudKind : std::int32_t {
  NO_KIND = 0,  // list sentinels only
  THUNDERSTORM = 1,
  RAINCLOUD = 2,
};

class Cloud {
 public:
  // A list sentinel: everything zero, `kind` NO_KIND, `next` null.
  Cloud();

  // Reads x, y, vx, vy and vapour from the front of `text`, cutting each off
  // with splitToken; a field that holds no number reads as 0, and once no
  // space is left the remaining text is read again for every missing field.
  // Fields after the fifth stay in `text`. `score` starts at -1.
  // REQUIRES: `text` is modifiable and NUL-terminated; it stays the caller's.
  Cloud(char* text, CloudKind kind);

  Cloud(const Cloud&) = delete;
  Cloud& operator=(const Cloud&) = delete;

  void setNext(Cloud* node) { next = node; }
  Cloud* getNext() const { return next; }
  float getVapour() const { return vapour; }
  std::int32_t getScore() const { return score; }
  // `speedSquared` truncated toward zero.
  std::int32_t getSpeedSquared() const;
  const Vector2& getPosition() const { return position; }
  const Vector2& getVelocity() const { return velocity; }
  CloudKind getKind() const { return kind; }

  // Writes the four-line dump and an empty line to standard output.
  void print() const;

  // Scores this cloud as a target for `own` (strategy/strategy.cpp).
  // REQUIRES: `own` must remain live for the call.
  void computeScore(const Cloud* own);

  // Sends the WIND command toward this cloud and reads the one-line reply
  // (strategy/strategy.cpp).
  void steerTowards(Connection& connection, const Cloud* own);

 private:
  Cloud* next;
  Vector2 position;
  Vector2 velocity;
  float vapour;
  float speedSquared;
  std::int32_t score;
  CloudKind kind;
};

}  // namespace kelvanor

#endif  // KELVANOR_WORLD_CLOUD_H_
