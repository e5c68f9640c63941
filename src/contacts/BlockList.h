#pragma once

#include <QByteArray>
#include <QList>

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// The block list lives in the contact list twice: the table blockedUsers for display and blockListText (names
// each followed by CR LF) for the wire and for every check whether a user is blocked.

// The only way the client changes the list: adds or removes the name (ignoring case), rebuilds the text from
// the table and sends "SetBList" while connected. Adding a listed name or removing an unlisted one still
// sends.
void setBlocked(session::ClientContext& ctx, const QByteArray& name, bool add);

// True when name is one of the CR LF separated names of the text, ignoring case.
bool isBlocked(const QByteArray& blockListText, const QByteArray& name);
bool isBlocked(const session::ClientContext& ctx, const QByteArray& name);

// A received list: replaces table and text. An empty line is skipped (the names after it are kept), so the
// next change, which rebuilds the text from the table, loses nothing.
void loadBlockList(session::ClientContext& ctx, const QByteArray& text);

// The CR LF separated names of a list text, without empty ones.
QList<QByteArray> blockListNames(const QByteArray& text);

} // namespace korvex::contacts
