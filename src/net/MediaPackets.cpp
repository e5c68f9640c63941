/*
 * Builds and parses the frames of the sound and video connections. Handshakes reuse the command
 * layout through makeCommand and CommandReader, with the room in the place of the command name.
 * Voice packets carry a fixed 18-byte header: a start byte, a 16-byte codec field and a separator,
 * followed by the audio. Video frames append a 32-byte, space-padded user name after the JPEG
 * bytes.
 */
#include "MediaPackets.h"

#include "Command.h"
#include "Protocol.h"

namespace korvex::net {

namespace {

bool isBlankOrControl(char c) {
    // Every byte from 0x00 to 0x20 counts, so NUL, tab, CR, LF and space are all trimmed.
    return quint8(c) <= 0x20;
}

QByteArray trimBlanks(const QByteArray& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlankOrControl(text[begin])) ++begin;
    while (end > begin && isBlankOrControl(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QByteArray padded(const QByteArray& text, int width) {
    QByteArray out = text.left(width);
    // Longer text is cut to the width and shorter text is padded with spaces. Example:
    // padded("GSM1", 15) is "GSM1" followed by 11 spaces.
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// Handshakes have the shape of a command whose "name" is the room: 9A room 9C a 9C b 9C.
std::optional<ParsedCommand> parseHandshake(const QByteArray& frame) {
    if (frame.isEmpty() || frame[0] != kCmdStart) return std::nullopt;
    ParsedCommand cmd;
    CommandReader reader(frame);
    // A frame that holds no command, or whose room is empty, is not a handshake.
    if (!reader.next(cmd) || cmd.name.isEmpty()) return std::nullopt;
    return cmd;
}

} // namespace

QByteArray buildSoundHandshake(const SoundHandshake& handshake) {
    return makeCommand(handshake.room, {handshake.highSpeed ? "1" : "0", handshake.codec});
}

std::optional<SoundHandshake> parseSoundHandshake(const QByteArray& frame) {
    const auto cmd = parseHandshake(frame);
    if (!cmd) return std::nullopt;
    return SoundHandshake{cmd->name, (*cmd)[soundHandshake::HighSpeed] == "1", (*cmd)[soundHandshake::Codec]};
}

QByteArray buildVoicePacket(const QByteArray& codec, const QByteArray& audio) {
    QByteArray packet;
    packet.reserve(kVoicePacketHeaderSize + audio.size());
    // The codec field is always exactly 16 bytes, so the separator lands at index 17 and the audio
    // starts at 18.
    packet.append(kCmdStart).append(padded(codec, kVoiceCodecFieldSize)).append(kFieldSep).append(audio);
    return packet;
}

QByteArray buildLowQualityVoicePacket(const QByteArray& audio) {
    QByteArray packet;
    packet.reserve(kVoicePacketHeaderSize + audio.size());
    // The 15-character field plus '~' fills the same 16 bytes, so the header stays 18 bytes and
    // the mark sits at packet index 16.
    packet.append(kCmdStart).append(padded(lowQualityCodec, kVoiceCodecFieldSize - 1)).append('~');
    packet.append(kFieldSep).append(audio);
    return packet;
}

std::optional<VoicePacket> parseVoicePacket(const QByteArray& frame) {
    // Index 17 is the separator that follows the start byte (index 0) and the 16 codec bytes (1 to
    // 16).
    if (frame.size() < kVoicePacketHeaderSize || frame[0] != kCmdStart || frame[17] != kFieldSep)
        return std::nullopt;
    QByteArray field = frame.mid(1, kVoiceCodecFieldSize);
    // A NUL ends the name early, so a NUL-padded field reads the same as a space-padded one.
    if (const qsizetype nul = field.indexOf('\0'); nul >= 0) field.truncate(nul);
    VoicePacket packet;
    packet.codec = trimBlanks(field);
    // The mark is tested only when trimming kept all 16 bytes, which means the '~' was the last
    // byte. The 15 bytes before it are then trimmed again to give the codec.
    if (packet.codec.size() >= 16 && packet.codec[15] == '~') {
        packet.codec = trimBlanks(packet.codec.left(15));
        packet.lowQuality = true;
    }
    packet.audio = frame.mid(kVoicePacketHeaderSize);
    return packet;
}

QByteArray buildVideoHandshake(const VideoHandshake& handshake) {
    return makeCommand(handshake.room, {handshake.user});
}

std::optional<VideoHandshake> parseVideoHandshake(const QByteArray& frame) {
    const auto cmd = parseHandshake(frame);
    if (!cmd) return std::nullopt;
    return VideoHandshake{cmd->name, (*cmd)[videoHandshake::User]};
}

QByteArray buildVideoFrame(const QByteArray& jpeg, const QByteArray& user) {
    QByteArray frame;
    frame.reserve(jpeg.size() + kVideoNameSize);
    frame.append(jpeg).append(padded(user, kVideoNameSize));
    return frame;
}

std::optional<VideoFrame> parseVideoFrame(const QByteArray& frame) {
    if (frame.size() < kVideoNameSize) return std::nullopt;
    // The user name is taken from the end of the frame, so the picture may be any length.
    QByteArray name = frame.right(kVideoNameSize);
    qsizetype end = name.size();
    while (end > 0 && isBlankOrControl(name[end - 1])) --end;
    name.truncate(end);
    // Everything before the last 32 bytes is the picture; a frame of exactly 32 bytes gives an
    // empty jpeg.
    return VideoFrame{frame.left(frame.size() - kVideoNameSize), name};
}

} // namespace korvex::net
