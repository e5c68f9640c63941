#pragma once

#include <QByteArray>
#include <QString>

namespace korvex::bench {

// Fills the voicemail store of `nick` below appDir with `messages` downloaded messages from `senders`
// different senders ("sender0".."senderN", in an interleaved order, message numbers 1..messages, dates one
// minute apart), written through the store as downloads are. Returns false with the reason when the store
// cannot be opened or a message cannot be added.
bool buildInbox(const QString& appDir, const QByteArray& nick, int messages, int senders, QString* error);

// The sender name the builder gives message number n.
QByteArray inboxSenderOf(int n, int senders);

} // namespace korvex::bench
