#pragma once

namespace korvex::net {

// How a room hands out the microphone, as rooms store and send it.
enum class RoomVoiceType { Free = 1, AdminControlled = 2, Automatic = 3 };

// A user's restrictions in a room travel as four characters, "1" for restricted; each value is a position.
enum class RedDot { NoText = 0, NoVideo = 1, NoVoice = 2, NotAll = 3 };
inline constexpr int kRedDotCount = 4;

} // namespace korvex::net
