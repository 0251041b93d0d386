// Windows gives a bot no sandbox the arena could use: its job object
// bounds what the bot may use, not what it may see.

#include <string>

#include "arena/bots/bot_sandbox.h"

namespace arena {

BotSandbox BotSandbox::find(Use mode, const std::string&, const std::string&, bool* ok,
                            std::string* why) {
  *ok = mode != Use::ON;
  why->clear();
  if (mode == Use::ON) *why = "no sandbox for the bots on Windows";
  if (mode == Use::AUTO) *why = "the bots run without a sandbox: Windows has none the arena uses";
  return BotSandbox();
}

}  // namespace arena
