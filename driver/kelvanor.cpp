// The kelvanor player: takes no arguments and reads no configuration.

#include "driver/player.h"

int main() { return kelvanor::playGame(kelvanor::kServerHost); }
