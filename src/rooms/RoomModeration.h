#pragma once

#include "net/RoomValues.h"

#include <QByteArray>

namespace korvex::rooms {

// Moderators: types "2" and "3", and the room's owner. Targets of types "2" and "3" are protected.
bool isModerator(const QByteArray& ownType, bool ownsRoom);
bool isProtected(const QByteArray& targetType);

using net::RedDot;

// The flags sent by "No text"/"Allow text" and the like: the target's four flags with anything but "1" read
// as "0", and one position set or cleared ("1000" + no voice = "1010"; empty flags + no voice = "0010").
QByteArray redDotFlags(const QByteArray& targetFlags, RedDot position, bool set);

// A double click by a moderator restricts everything, or lifts everything when "not all" is already set.
QByteArray doubleClickFlags(const QByteArray& targetNotAllFlag);

// Whether kick/ban/restrictions may be applied to the target from this user's side (the server decides
// again).
bool mayRestrict(const QByteArray& ownType, bool ownsRoom, const QByteArray& targetType, bool targetIsSelf);

} // namespace korvex::rooms
