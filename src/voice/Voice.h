#pragma once

namespace korvex::session {
class ClientContext;
}

namespace korvex::voice {

// Room voice for the client: every media room window gets its RoomVoice and panel, the user menu its mic
// entries, the dispatcher the floor-control commands ("SetMic", "DelMic", "SetHand", "RemoveAllHand",
// "SetVoiceType"), "SetCodec", and the own restrictions' effects on voice ("SetRDot").
void registerVoiceHandlers(session::ClientContext& ctx);

} // namespace korvex::voice
