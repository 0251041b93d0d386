/*
 * Builds a cloud from a line of text by cutting its fields off one after another, and derives the
 * squared speed once, at construction. All values pass through the conversions of text/numbers.
 */
#include "world/cloud.h"

#include <iostream>

#include "text/numbers.h"
#include "text/text.h"

namespace kelvanor {

namespace {

// splitToken shortens `text`, so each call sees the next field; the order of the calls is the
// field order.
float cutField(char* text) {
  OwnedText token = splitToken(text, ' ', true);
  return storeAsFloat(readDouble(token.get()));
}

}  // namespace

// Nothing reads a sentinel's score or speedSquared; they are zeroed so that
// no record ever holds an indeterminate value.
Cloud::Cloud() : next(nullptr), vapour(0.0f), speedSquared(0.0f), score(0), kind(NO_KIND) {}

Cloud::Cloud(char* text, CloudKind kind)
    : next(nullptr), vapour(0.0f), speedSquared(0.0f), score(-1), kind(kind) {
  position.x = cutField(text);
  position.y = cutField(text);
  velocity.x = cutField(text);
  velocity.y = cutField(text);
  vapour = cutField(text);
  // Squaring in double is exact for float inputs. A velocity of 3, 4 gives 25.
  speedSquared = storeAsFloat(static_cast<double>(velocity.x) * velocity.x +
                              static_cast<double>(velocity.y) * velocity.y);
}

// A value beyond the 32-bit range, infinity included, comes out as -2147483648.
std::int32_t Cloud::getSpeedSquared() const { return convertToInt32(speedSquared); }

void Cloud::print() const {
  std::cout << "Position: " << position.x << ", " << position.y << "\n"
            << "Velocity: " << velocity.x << ", " << velocity.y << "\n"
            << "Vapour: " << vapour << "\n"
            << "Score: " << score << "\n\n"
            << std::flush;
}

}  // namespace kelvanor
