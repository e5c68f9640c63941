#pragma once

#include "net/RoomValues.h"
#include "session/SessionState.h"

#include <QByteArray>

namespace korvex::rooms {

// Moderators: moderator and administrator accounts, and the room's owner. Moderators and administrators are
// protected as targets; a target whose type is unknown is not.
bool isModerator(session::AccountType ownType, bool ownsRoom);
bool isProtected(std::optional<session::AccountType> targetType);

using net::RedDot;

// The flags sent by "No text"/"Allow text" and the like: the target's four flags with anything but "1" read
// as "0", and one position set or cleared ("1000" + no voice = "1010"; empty flags + no voice = "0010").
QByteArray redDotFlags(const QByteArray& targetFlags, RedDot position, bool set);

// A double click by a moderator restricts everything, or lifts everything when "not all" is already set.
QByteArray doubleClickFlags(const QByteArray& targetNotAllFlag);

// Whether kick/ban/restrictions may be applied to the target from this user's side (the server decides
// again).
bool mayRestrict(session::AccountType ownType, bool ownsRoom, std::optional<session::AccountType> targetType,
                 bool targetIsSelf);

// What the user menu of a room depends on: the own account type and ownership, and the target as the contact
// list and the block list see it.
struct RoomMenuFacts {
    session::AccountType ownType = session::AccountType::Normal;
    bool ownsRoom = false;
    bool targetIsSelf = false;
    bool targetOnlineContact = false;  // online, with the contact mark
    bool targetOfflineContact = false; // listed among the offline contacts
    bool targetBlocked = false;
};

// Which entries of the user menu are shown for the current target.
struct ChatMenuState {
    bool sendEntries = false; // "Send Message", "Send Voicemail", "Send File..."
    bool adminsPack = false;
    bool ban = false;
    bool roomBanner = false;
    bool addContact = false;
    bool deleteContact = false;
    bool addBlock = false;
    bool removeBlock = false;
};
ChatMenuState roomUserMenu(const RoomMenuFacts& facts);

} // namespace korvex::rooms
