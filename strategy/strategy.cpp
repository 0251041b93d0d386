// Target scoring and steering: the members of Cloud and CloudList that decide
// where the own cloud goes.
//
// Every formula is evaluated in double precision, left to right, from float
// fields widened exactly; a value is rounded to float only where it is stored
// in a float, and turned into an integer only through convertToInt32.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "link/connection.h"
#include "link/protocol.h"
#include "text/numbers.h"
#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {

namespace {

constexpr std::int32_t kHalving = 2;
constexpr double kTimePerStep = 0.1;  // the double nearest to one tenth
constexpr double kDisplacementScale = 10.0;
constexpr double kCostNumerator = 200.0;
constexpr double kCostDenominator = 100.0;
constexpr std::int32_t kNoScore = -1;
constexpr std::int32_t kSteerThreshold = 40;

// The correctly rounded single-precision square root.
float floatSqrt(float value) { return storeAsFloat(std::sqrt(static_cast<double>(value))); }

// Division as IEEE 754 defines it, also for a zero divisor, which C++ leaves
// undefined: an infinity of the quotient's sign, or NaN for 0/0 and NaN/0.
double divide(double dividend, double divisor) {
  if (divisor != 0.0) return dividend / divisor;
  if (dividend == 0.0 || std::isnan(dividend)) return std::numeric_limits<double>::quiet_NaN();
  const bool negative = std::signbit(dividend) != std::signbit(divisor);
  return negative ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::infinity();
}

// The change of the own cloud's velocity that meets `target` where it will be
// after 0.1 * t time units, t being half the distance, truncated.
Vector2 interceptChange(const Vector2& target_position, const Vector2& target_velocity,
                        const Vector2& own_position, const Vector2& own_velocity) {
  Vector2 diff;
  diff.x = storeAsFloat(static_cast<double>(target_position.x) - own_position.x);
  diff.y = storeAsFloat(static_cast<double>(target_position.y) - own_position.y);
  const float squared_distance =
      storeAsFloat(static_cast<double>(diff.x) * diff.x + static_cast<double>(diff.y) * diff.y);
  const std::int32_t d = convertToInt32(floatSqrt(squared_distance));
  // d is never below 0 unless the distance overflowed to -2147483648, whose
  // half is still in range.
  const std::int32_t t = d / kHalving;

  Vector2 nxt_this;
  nxt_this.x = storeAsFloat(target_position.x + target_velocity.x * kTimePerStep * t);
  nxt_this.y = storeAsFloat(target_position.y + target_velocity.y * kTimePerStep * t);

  Vector2 nxt_me;
  nxt_me.x = storeAsFloat(
      divide((static_cast<double>(nxt_this.x) - own_position.x) * kDisplacementScale, t) -
      own_velocity.x);
  nxt_me.y = storeAsFloat(
      divide((static_cast<double>(nxt_this.y) - own_position.y) * kDisplacementScale, t) -
      own_velocity.y);
  return nxt_me;
}

}  // namespace

void Cloud::computeScore(const Cloud* own) {
  const Vector2 nxt_me = interceptChange(position, velocity, own->position, own->velocity);
  const float squared_change = storeAsFloat(static_cast<double>(nxt_me.x) * nxt_me.x +
                                            static_cast<double>(nxt_me.y) * nxt_me.y);
  const float s = floatSqrt(squared_change);
  const std::int32_t cost = convertToInt32(s * kCostNumerator / kCostDenominator);
  if (static_cast<double>(vapour) < static_cast<double>(own->vapour) - cost) {
    score = convertToInt32(static_cast<double>(vapour) - cost);
  } else {
    score = kNoScore;
  }
}

void Cloud::steerTowards(Connection& connection, const Cloud* own) {
  const Vector2 nxt_me = interceptChange(position, velocity, own->position, own->velocity);
  char buf[256];
  char t1[256];
  std::strcpy(buf, kWindWord);
  std::snprintf(t1, sizeof t1, "%ld", static_cast<long>(convertToInt32(nxt_me.x)));
  std::strcat(buf, t1);
  std::strcat(buf, " ");
  std::snprintf(t1, sizeof t1, "%ld", static_cast<long>(convertToInt32(nxt_me.y)));
  std::strcat(buf, t1);
  std::strcat(buf, "\n");
  connection.sendText(buf);
  connection.readLine(kLineFeed);  // the reply is not examined
}

void CloudList::rescore(const Cloud* own) {
  for (Cloud* cur = head->getNext(); cur != tail; cur = cur->getNext()) cur->computeScore(own);

  Cloud* old_head = head;
  Cloud* old_tail = tail;
  head = new Cloud;
  tail = new Cloud;
  head->setNext(tail);
  count = 0;

  Cloud* cur = old_head->getNext();
  while (cur != old_tail) {
    Cloud* next = cur->getNext();
    insertByScore(std::unique_ptr<Cloud>(cur));
    cur = next;
  }
  delete old_head;
  delete old_tail;
}

void CloudList::act(Connection& connection, const Cloud* own) {
  std::unique_ptr<Cloud> target = popAt(1);
  if (target == nullptr) return;
  if (target->getScore() > kSteerThreshold) target->steerTowards(connection, own);
  insertByScore(std::move(target));
}

}  // namespace kelvanor
