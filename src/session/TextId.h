#pragma once

namespace korvex::session {

// The texts the program reads from the language file (Data/Lang/<language>.txt), by their line number counted
// from 0. The numbers are the file format: a translation keeps each text on its line.
enum class TextId {
    RegisterNewUserTitle = 12,         // title of the registration window opened from the logon window
    RegistrationRefused = 13,          // the server refused a new account
    LogonFailed = 14,                  // the server refused a logon
    RegistrationPasswordTooShort = 16, // registration: the password is shorter than the rules allow
    InvalidNickname = 17,              // logon: the nickname breaks the nickname rules
    LogonPasswordTooShort = 18,        // logon: the password is shorter than the rules allow
    SearchCriteriaMissing = 25,        // user search without anything to search for
    NoSearchMatch = 26,                // user search found nobody
    MessageSending = 27,               // private message status: on its way to the server
    MessageAccepted = 28,              // private message status: the server took it
    MessageDelivered = 29,             // private message status: the peer's window showed it
    MessageReceived = 30,              // private message status: a message came in
    RoomNameTaken = 31,                // room creation refused: the name exists
    NameOrPasswordMissing = 33,        // profile: the name or the password is empty
    RoomPasswordMissing = 34,          // a locked room without a password
    GroupMissing = 35,                 // no room group chosen
    RoomNameMissing = 36,              // no room name given
};

} // namespace korvex::session
