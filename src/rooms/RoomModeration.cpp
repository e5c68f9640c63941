#include "RoomModeration.h"

namespace korvex::rooms {

bool isModerator(const QByteArray& ownType, bool ownsRoom) {
    return ownType == "2" || ownType == "3" || ownsRoom;
}

bool isProtected(const QByteArray& targetType) {
    return targetType == "2" || targetType == "3";
}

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

bool mayRestrict(const QByteArray& ownType, bool ownsRoom, const QByteArray& targetType, bool targetIsSelf) {
    return isModerator(ownType, ownsRoom) && !isProtected(targetType) && !targetIsSelf;
}

ChatMenuState roomUserMenu(const RoomMenuFacts& f) {
    const bool staff = f.ownType == "2" || f.ownType == "3";
    ChatMenuState s;
    s.sendEntries = !f.targetIsSelf;
    s.adminsPack = staff || f.ownsRoom;
    s.ban = f.ownType == "3" && !f.ownsRoom;
    s.roomBanner = staff || (f.ownsRoom && f.ownType == "1");
    s.addContact = !f.targetIsSelf && !f.targetOnlineContact && !f.targetOfflineContact;
    s.deleteContact = (f.targetOnlineContact && !f.targetIsSelf) || f.targetOfflineContact;
    s.addBlock = !f.targetIsSelf && !f.targetBlocked;
    s.removeBlock = f.targetBlocked && !f.targetIsSelf;
    return s;
}

} // namespace korvex::rooms
