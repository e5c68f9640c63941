/*
 * Pure functions with no shared state: they decide moderation rights and which user-menu entries
 * appear from the own account type, room ownership and the target's contact and block state, and
 * they build the four-character restriction strings.
 */
#include "RoomModeration.h"

namespace korvex::rooms {

bool isModerator(session::AccountType ownType, bool ownsRoom) {
    return session::isStaff(ownType) || ownsRoom;
}

bool isProtected(std::optional<session::AccountType> targetType) {
    return targetType && session::isStaff(*targetType);
}

// Only the first four characters of targetFlags are read, so "x1" becomes "0100" before the chosen
// position is set or cleared.
QByteArray redDotFlags(const QByteArray& targetFlags, RedDot position, bool set) {
    QByteArray flags(4, '0');
    for (int i = 0; i < 4 && i < targetFlags.size(); ++i)
        if (targetFlags[i] == '1') flags[i] = '1';
    flags[int(position)] = set ? '1' : '0';
    return flags;
}

QByteArray doubleClickFlags(const QByteArray& targetNotAllFlag) {
    return targetNotAllFlag == "1" ? "0000" : "1111";
}

bool mayRestrict(session::AccountType ownType, bool ownsRoom, std::optional<session::AccountType> targetType,
                 bool targetIsSelf) {
    return isModerator(ownType, ownsRoom) && !isProtected(targetType) && !targetIsSelf;
}

// Ban is offered only to administrators who do not own the room. Room banner is offered to staff,
// or to owners with a Paid account.
ChatMenuState roomUserMenu(const RoomMenuFacts& f) {
    const bool staff = session::isStaff(f.ownType);
    ChatMenuState s;
    s.sendEntries = !f.targetIsSelf;
    s.adminsPack = staff || f.ownsRoom;
    s.ban = f.ownType == session::AccountType::Administrator && !f.ownsRoom;
    s.roomBanner = staff || (f.ownsRoom && f.ownType == session::AccountType::Paid);
    s.addContact = !f.targetIsSelf && !f.targetOnlineContact && !f.targetOfflineContact;
    s.deleteContact = (f.targetOnlineContact && !f.targetIsSelf) || f.targetOfflineContact;
    s.addBlock = !f.targetIsSelf && !f.targetBlocked;
    s.removeBlock = f.targetBlocked && !f.targetIsSelf;
    return s;
}

} // namespace korvex::rooms
