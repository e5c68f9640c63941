#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <cstdint>

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// A small round status picture drawn in the colour, used for the window icons.
QIcon dotIcon(const QColor& colour);

// Nickname text safe inside HTML.
QByteArray htmlEscapeBytes(const QByteArray& text);

// The block and unblock questions shared by the contact list, the message window and the search window.
void askBlock(session::ClientContext& ctx, const QByteArray& nick);
void askUnblock(session::ClientContext& ctx, const QByteArray& nick);

// Whether nick is on the own contact list (online with the contact mark, or offline), ignoring case.
bool isContact(const session::ClientContext& ctx, const QByteArray& nick);
// "Add to contact list" of the search and message windows: says so when nick is the own user or already a
// contact, otherwise asks the server to add nick (while connected).
void addToContacts(session::ClientContext& ctx, const QByteArray& nick);

} // namespace korvex::contacts
