#pragma once

namespace korvex::session {
class ClientContext;
}

namespace korvex::voice {

// Room voice for the client: every media room window gets its RoomVoice and panel, the user menu its mic
// entries, the dispatcher the floor-control commands ("SetMic", "DelMic", "SetHand", "RemoveAllHand",
// "SetVoiceType"), "SetCodec", and the own restrictions' effects on voice ("SetRDot").
void registerVoiceHandlers(session::ClientContext& ctx);

// "Mixer setup": opens the desktop's recording mixer, or says that there is none.
void openRecordingMixer();
extern const char* const kNoMixerText;

} // namespace korvex::voice
