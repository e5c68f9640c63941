#pragma once

namespace korvex::contacts {

// What the menu of an online user in the contact list depends on.
struct OnlineUserFacts {
    bool own = false;      // the own user
    bool contact = false;  // online with the contact mark
    bool blocked = false;  // on the block list
    bool roomOpen = false; // a room window is open (somewhere to invite to)
};

// Which entries of that menu are shown ("User Info" always is).
struct OnlineUserMenu {
    bool sendMessage = false; // also "Send Voicemail"
    bool deleteContact = false;
    bool addContact = false;
    bool invite = false;
    bool block = false;
    bool unblock = false;
};

inline OnlineUserMenu onlineUserMenu(const OnlineUserFacts& f) {
    OnlineUserMenu m;
    m.sendMessage = !f.own;
    m.deleteContact = f.contact && !f.own;
    m.addContact = !f.contact && !f.own;
    m.invite = f.roomOpen && !f.own;
    m.block = !f.blocked && !f.own;
    m.unblock = f.blocked && !f.own;
    return m;
}

} // namespace korvex::contacts
