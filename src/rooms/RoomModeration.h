#pragma once

#include "session/SessionState.h"

#include <QByteArray>

namespace korvex::rooms {

// Moderators: moderator and administrator accounts, and the room's owner. Moderators and administrators are
// protected as targets; a target whose type is unknown is not.
bool isModerator(session::AccountType ownType, bool ownsRoom);
bool isProtected(std::optional<session::AccountType> targetType);

// Red-dot positions.
enum class RedDot { NoText = 0, NoVideo = 1, NoVoice = 2, NotAll = 3 };

// The flags sent by "No text"/"Allow text" and the like: the target's four flags with anything but "1" read
// as "0", and one position set or cleared ("1000" + no voice = "1010"; empty flags + no voice = "0010").
QByteArray redDotFlags(const QByteArray& targetFlags, RedDot position, bool set);

// A double click by a moderator restricts everything, or lifts everything when "not all" is already set.
QByteArray doubleClickFlags(const QByteArray& targetNotAllFlag);

// Whether kick/ban/restrictions may be applied to the target from this user's side (the server decides
// again).
bool mayRestrict(session::AccountType ownType, bool ownsRoom, std::optional<session::AccountType> targetType,
                 bool targetIsSelf);

} // namespace korvex::rooms
