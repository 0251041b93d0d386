// Windows gives a bot no sandbox the arena could use: its job object
// bounds what the bot may use, not what it may see.

#include <string>

#include "arena/bots/bot_sandbox.h"

namespace arena {

BotSandbox BotSandbox::find(const Wanted& wanted, bool* ok, std::string* why) {
  const Use mode = wanted.use;
  *ok = mode != Use::ON;
  why->clear();
  if (mode == Use::ON) *why = "no sandbox for the bots on Windows";
  if (mode == Use::AUTO) *why = "the bots run without a sandbox: Windows has none the arena uses";
  return BotSandbox();
}

bool BotSandbox::giveFolder(const std::string&) const { return true; }

bool BotSandbox::closeFolder(const std::string&) const { return true; }

}  // namespace arena
