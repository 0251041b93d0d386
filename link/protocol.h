// The words of the game's line protocol, as they go over the wire.
#ifndef KELVANOR_LINK_PROTOCOL_H_
#define KELVANOR_LINK_PROTOCOL_H_

namespace kelvanor {

constexpr char kLineFeed = '\n';
constexpr char kWordSeparator = ' ';

constexpr const char* kNameLine = "NAME kelvanor\n";
constexpr const char* kStartSignal = "START";
constexpr const char* kGetStateLine = "GET_STATE\n";
constexpr const char* kBeginStateWord = "BEGIN_STATE";
constexpr const char* kYouWord = "YOU";
constexpr const char* kThunderstormWord = "THUNDERSTORM";
constexpr const char* kRaincloudWord = "RAINCLOUD";
// The whole end line, with the carriage return the server puts before the
// line feed.
constexpr const char* kEndStateLine = "END_STATE\r";
constexpr const char* kWindWord = "WIND ";

}  // namespace kelvanor

#endif  // KELVANOR_LINK_PROTOCOL_H_
