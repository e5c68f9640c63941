/*
 * Two X-macro lists, one for each direction, name every command and its numbered fields. Each list
 * is expanded twice. KORVEX_DECLARE_COMMAND and KORVEX_DECLARE_FIELD turn it into one namespace
 * per command under toServer or toClient, holding a tag type with the wire name and typed field
 * constants. The two ENTRY macros turn the same lists into the ProtocolEntry tables. buildCommand
 * assembles the text of one command from field values that must all belong to that command, and
 * soundHandshake and videoHandshake add field numbers for the first frame of the media
 * connections.
 */
#pragma once

// Every command of the command connection, with its fields by name. The client and the reference server
// read fields as cmd[toClient::ChatOnLine::Colour] and build texts with
// buildCommand(toClient::ChatOnLine::User(nick), ...), so a field number is written in one place only.
//
// Several commands carry the same name in both directions with different fields ("PrivMsg" from a client
// names the peer first, the server's copy names the sender first), so the commands a client sends are listed
// apart from the ones a server sends. Where one name has several layouts (a refusal and an acceptance), a
// field number can have more than one name, one for each reading.

#include "net/Command.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <concepts>
#include <type_traits>

namespace korvex::net {

// COMMAND(Name, what it does): the command named "Name"; FIELD(Name, Field, number, what it holds): one
// field. Values are texts; numbers are decimal; flags are "1"/"0" unless said otherwise.
#define KORVEX_COMMANDS_TO_SERVER(COMMAND, FIELD)                                                            \
    COMMAND(GetVersion, "asks for the newest client version and the codec list; sent uncompressed")          \
    COMMAND(Login, "logs a user on")                                                                         \
    FIELD(Login, Nick, 1, "nickname")                                                                        \
    FIELD(Login, Password, 2, "password")                                                                    \
    FIELD(Login, MacAddress, 3, "network card address of the machine")                                       \
    FIELD(Login, PcId, 4, "machine identity, 16 hex digits")                                                 \
    COMMAND(p, "keep-alive; also the answer to the server's probe")                                          \
    FIELD(p, OwnNick, 1, "own nickname, empty before logon")                                                 \
    COMMAND(NewUser, "registers a new account")                                                              \
    FIELD(NewUser, Nick, 1, "nickname asked for")                                                            \
    FIELD(NewUser, Password, 2, "password")                                                                  \
    FIELD(NewUser, Country, 3, "country code, or empty")                                                     \
    FIELD(NewUser, Gender, 4, "\"Male\", \"Female\" or empty")                                               \
    FIELD(NewUser, Age, 5, "age as typed")                                                                   \
    FIELD(NewUser, MacAddress, 6, "network card address of the machine")                                     \
    FIELD(NewUser, Email, 7, "e-mail address as typed")                                                      \
    FIELD(NewUser, PcId, 8, "machine identity, 16 hex digits")                                               \
    COMMAND(GetAllOnLine, "asks for every online user (staff only)")                                         \
    FIELD(GetAllOnLine, OwnNick, 1, "own nickname")                                                          \
    COMMAND(GetCList, "asks for the contact list with presence")                                             \
    FIELD(GetCList, OwnNick, 1, "own nickname")                                                              \
    COMMAND(GetBInfo, "asks for the bulletin lines")                                                         \
    FIELD(GetBInfo, OwnNick, 1, "own nickname")                                                              \
    COMMAND(GetBList, "asks for the block list")                                                             \
    FIELD(GetBList, OwnNick, 1, "own nickname")                                                              \
    COMMAND(SetBList, "replaces the block list")                                                             \
    FIELD(SetBList, Names, 1, "blocked nicknames, each followed by CR LF")                                   \
    COMMAND(AddCList, "adds a contact")                                                                      \
    FIELD(AddCList, OwnNick, 1, "own nickname")                                                              \
    FIELD(AddCList, Target, 2, "nickname of the new contact")                                                \
    COMMAND(DelCList, "removes a contact")                                                                   \
    FIELD(DelCList, OwnNick, 1, "own nickname")                                                              \
    FIELD(DelCList, Target, 2, "nickname of the contact")                                                    \
    COMMAND(GetInfo, "asks for a profile")                                                                   \
    FIELD(GetInfo, Nick, 1, "whose profile")                                                                 \
    COMMAND(SetInfo,                                                                                         \
            "stores a profile: the own one (8 fields) or, for an administrator, another user's (7)")         \
    FIELD(SetInfo, Nick, 1, "whose profile")                                                                 \
    FIELD(SetInfo, Name, 2, "nickname as edited")                                                            \
    FIELD(SetInfo, Country, 3, "country code")                                                               \
    FIELD(SetInfo, Gender, 4, "\"Male\", \"Female\" or empty")                                               \
    FIELD(SetInfo, Age, 5, "age as typed")                                                                   \
    FIELD(SetInfo, Password, 6, "password")                                                                  \
    FIELD(SetInfo, ContactsOnly, 7, "\"1\" when only contacts may write")                                    \
    FIELD(SetInfo, ForcedChange, 8,                                                                          \
          "\"Y\" when this is the forced password change, else \"N\"; own profile only")                     \
    COMMAND(Find, "searches users; fields 1 to 3 are sent empty")                                            \
    FIELD(Find, Nick, 4, "part of the nickname")                                                             \
    FIELD(Find, Sex, 5, "\" \", \"M\", \"F\" or empty")                                                      \
    FIELD(Find, AgeFrom, 6, "lowest age")                                                                    \
    FIELD(Find, AgeTo, 7, "highest age")                                                                     \
    FIELD(Find, Country, 8, "country code")                                                                  \
    COMMAND(InviteAFriend,                                                                                   \
            "has the server e-mail an invitation; fields 2 to 5 are escaped with escapeField")               \
    FIELD(InviteAFriend, OwnNick, 1, "own nickname")                                                         \
    FIELD(InviteAFriend, FriendName, 2, "friend's name")                                                     \
    FIELD(InviteAFriend, FriendEmail, 3, "friend's e-mail address")                                          \
    FIELD(InviteAFriend, OwnFullName, 4, "own full name")                                                    \
    FIELD(InviteAFriend, OwnEmail, 5, "own e-mail address")                                                  \
    COMMAND(GetVoiceMail, "asks for the voicemail list")                                                     \
    FIELD(GetVoiceMail, OwnNick, 1, "own nickname")                                                          \
    FIELD(GetVoiceMail, From, 2, "\"0\"")                                                                    \
    COMMAND(DeleteVoiceMail, "deletes one of the own messages in the server's voicemail store")              \
    FIELD(DeleteVoiceMail, OwnNick, 1, "own nickname")                                                       \
    FIELD(DeleteVoiceMail, Number, 2, "the message number")                                                  \
    COMMAND(PrivMsg, "a private message")                                                                    \
    FIELD(PrivMsg, Peer, 1, "recipient")                                                                     \
    FIELD(PrivMsg, Sender, 2, "own nickname")                                                                \
    FIELD(PrivMsg, Html, 3, "the message as an HTML fragment")                                               \
    FIELD(PrivMsg, Window, 4, "name of the sending message window, returned in the receipts")                \
    COMMAND(RRPrivMsg, "receipt: a private message was shown")                                               \
    FIELD(RRPrivMsg, Sender, 1, "who sent the message")                                                      \
    FIELD(RRPrivMsg, Window, 2, "the sending window's name, field 4 of that \"PrivMsg\"")                    \
    COMMAND(Typing, "typing started or stopped, in a private window (no room) or in a room")                 \
    FIELD(Typing, OwnNick, 1, "own nickname")                                                                \
    FIELD(Typing, Room, 2, "room, or empty for a private window")                                            \
    FIELD(Typing, Peer, 3, "private peer")                                                                   \
    FIELD(Typing, Stopped, 4, "\"0\" when typing stopped")                                                   \
    COMMAND(GetGroups, "asks for the room groups")                                                           \
    FIELD(GetGroups, OwnNick, 1, "own nickname")                                                             \
    COMMAND(GetRooms, "asks for the rooms of a group")                                                       \
    FIELD(GetRooms, Group, 1, "group name")                                                                  \
    COMMAND(JoinRoom, "enters a room")                                                                       \
    FIELD(JoinRoom, OwnNick, 1, "own nickname")                                                              \
    FIELD(JoinRoom, Group, 2, "group name")                                                                  \
    FIELD(JoinRoom, Room, 3, "room name")                                                                    \
    FIELD(JoinRoom, Password, 4, "room password, empty for an open room")                                    \
    FIELD(JoinRoom, Invisible, 5, "\"1\" to enter invisibly (staff)")                                        \
    FIELD(JoinRoom, AdminCode, 6, "the room's administration code")                                          \
    COMMAND(NewRoom, "creates a room")                                                                       \
    FIELD(NewRoom, Group, 1, "group name")                                                                   \
    FIELD(NewRoom, Room, 2, "room name")                                                                     \
    FIELD(NewRoom, Password, 3, "password, empty when not locked")                                           \
    FIELD(NewRoom, OwnNick, 4, "own nickname")                                                               \
    FIELD(NewRoom, Permanent, 5, "\"1\" for a room that outlives its users")                                 \
    FIELD(NewRoom, AdminCode, 6, "administration code")                                                      \
    COMMAND(SetRoomBanner, "sets a room's banner; fields 2 and 3 are escaped with escapeField")              \
    FIELD(SetRoomBanner, Room, 1, "room name")                                                               \
    FIELD(SetRoomBanner, ImageUrl, 2, "banner image address")                                                \
    FIELD(SetRoomBanner, ClickUrl, 3, "address opened on a click")                                           \
    FIELD(SetRoomBanner, Window, 4, "the room window's name, or empty")                                      \
    COMMAND(Invite, "invites a user into a room")                                                            \
    FIELD(Invite, Invitee, 1, "who is invited")                                                              \
    FIELD(Invite, OwnNick, 2, "own nickname")                                                                \
    FIELD(Invite, Group, 3, "group name")                                                                    \
    FIELD(Invite, Room, 4, "room name")                                                                      \
    COMMAND(ChatMsg, "a line in a room: text, or a painted picture")                                         \
    FIELD(ChatMsg, Room, 1, "room name")                                                                     \
    FIELD(ChatMsg, OwnNick, 2, "own nickname")                                                               \
    FIELD(ChatMsg, Html, 3, "the line as HTML; with a picture, the name label")                              \
    FIELD(ChatMsg, Picture, 4, "GIF picture escaped with escapeField, or absent")                            \
    COMMAND(GetChatUsers, "asks for the users of a room")                                                    \
    FIELD(GetChatUsers, Room, 1, "room name")                                                                \
    COMMAND(GetVideoUsers, "asks for the cam users of a room")                                               \
    FIELD(GetVideoUsers, Room, 1, "room name")                                                               \
    FIELD(GetVideoUsers, OwnNick, 2, "own nickname (sent when the video connection is up)")                  \
    COMMAND(VCapON, "the own cam started")                                                                   \
    FIELD(VCapON, OwnNick, 1, "own nickname")                                                                \
    FIELD(VCapON, Room, 2, "room name")                                                                      \
    COMMAND(VCapFrom, "a cam window shows a user's cam; an empty publisher leaves the slot empty")           \
    FIELD(VCapFrom, OwnNick, 1, "own nickname (the viewer)")                                                 \
    FIELD(VCapFrom, Publisher, 2, "whose cam, or empty")                                                     \
    FIELD(VCapFrom, Slot, 3, "cam window number, 1 to 6")                                                    \
    COMMAND(ExitRoom, "leaves a room")                                                                       \
    FIELD(ExitRoom, OwnNick, 1, "own nickname")                                                              \
    FIELD(ExitRoom, Group, 2, "group name")                                                                  \
    FIELD(ExitRoom, Room, 3, "room name")                                                                    \
    COMMAND(SetHand, "raises or lowers the own hand")                                                        \
    FIELD(SetHand, User, 1, "own nickname")                                                                  \
    FIELD(SetHand, Room, 2, "room name")                                                                     \
    FIELD(SetHand, Group, 3, "group name")                                                                   \
    COMMAND(DelMic, "gives the microphone back")                                                             \
    FIELD(DelMic, User, 1, "mic holder")                                                                     \
    FIELD(DelMic, Room, 2, "room name")                                                                      \
    FIELD(DelMic, Group, 3, "group name")                                                                    \
    COMMAND(SetMic, "takes the microphone, or a moderator gives it")                                         \
    FIELD(SetMic, User, 1, "who gets it")                                                                    \
    FIELD(SetMic, Room, 2, "room name")                                                                      \
    FIELD(SetMic, Group, 3, "group name")                                                                    \
    COMMAND(MicON, "sent with the own \"SetMic\" when the talk button is pressed")                           \
    FIELD(MicON, User, 1, "own nickname")                                                                    \
    FIELD(MicON, Room, 2, "room name")                                                                       \
    FIELD(MicON, Group, 3, "group name")                                                                     \
    COMMAND(RemoveAllHand, "a moderator lowers every hand in a room")                                        \
    FIELD(RemoveAllHand, Room, 1, "room name")                                                               \
    COMMAND(SetVoiceType, "a moderator sets who may take the microphone")                                    \
    FIELD(SetVoiceType, Type, 1, "\"1\" free, \"2\" given by moderators, \"3\" first raised hand")           \
    FIELD(SetVoiceType, Room, 2, "room name")                                                                \
    COMMAND(SetCodec, "an administrator changes a room's voice codec")                                       \
    FIELD(SetCodec, Codec, 1, "codec name, one of the server's codec list")                                  \
    FIELD(SetCodec, Group, 2, "group name")                                                                  \
    FIELD(SetCodec, Room, 3, "room name")                                                                    \
    COMMAND(VCapOFF, "the own cam stopped")                                                                  \
    FIELD(VCapOFF, OwnNick, 1, "own nickname")                                                               \
    FIELD(VCapOFF, Room, 2, "room name")                                                                     \
    COMMAND(GetBanner, "asks for the next banner of a room window")                                          \
    FIELD(GetBanner, Request, 1, "\"0\" first, then field 1 of the last \"Banner\"")                         \
    FIELD(GetBanner, Window, 2, "the room window's name")                                                    \
    FIELD(GetBanner, Room, 3, "room name")                                                                   \
    COMMAND(ShowBanner, "a banner picture was shown")                                                        \
    FIELD(ShowBanner, BannerId, 1, "field 6 of the \"Banner\" shown")                                        \
    COMMAND(ClickBanner, "the first click on a banner")                                                      \
    FIELD(ClickBanner, BannerId, 1, "field 6 of the \"Banner\" clicked")                                     \
    COMMAND(KikUser, "a moderator puts a user out of a room")                                                \
    FIELD(KikUser, Target, 1, "who is put out")                                                              \
    FIELD(KikUser, Room, 2, "room name; empty: out of the whole service")                                    \
    COMMAND(SetRDot, "a moderator sets a user's restrictions in a room")                                     \
    FIELD(SetRDot, Target, 1, "whose restrictions")                                                          \
    FIELD(SetRDot, Flags, 2, "restriction flags: no text, no video, no voice, not all")                      \
    FIELD(SetRDot, Room, 3, "room name; empty: the user's flags everywhere")                                 \
    COMMAND(ClearChat, "a moderator clears a room's chat")                                                   \
    FIELD(ClearChat, Group, 1, "group name")                                                                 \
    FIELD(ClearChat, Room, 2, "room name")                                                                   \
    COMMAND(DelRoom, "a moderator closes a room")                                                            \
    FIELD(DelRoom, Group, 1, "group name")                                                                   \
    FIELD(DelRoom, Room, 2, "room name")                                                                     \
    COMMAND(SysMsg, "an administrator's notice")                                                             \
    FIELD(SysMsg, Text, 1, "the notice")                                                                     \
    FIELD(SysMsg, Room, 2, "room whose users see it in the status line")                                     \
    FIELD(SysMsg, Audience, 2, "console: \"0\" pop-up to all, \"1\" every room's status line")               \
    COMMAND(CloseUser, "an administrator ends a user's session")                                             \
    FIELD(CloseUser, Target, 1, "whose session")                                                             \
    FIELD(CloseUser, Text, 2, "the text shown to him, or empty")                                             \
    COMMAND(GetOnLineCount, "the administrator's console asks how many users are online")                    \
    FIELD(GetOnLineCount, OwnNick, 1, "own nickname")                                                        \
    COMMAND(GetAInfo, "the administrator's console asks for a user's account details")                       \
    FIELD(GetAInfo, User, 1, "nickname")                                                                     \
    COMMAND(DelUser, "an administrator deletes an account with everything it owns")                          \
    FIELD(DelUser, User, 1, "nickname")                                                                      \
    COMMAND(SetUserType, "an administrator changes a user's type")                                           \
    FIELD(SetUserType, User, 1, "nickname")                                                                  \
    FIELD(SetUserType, Type, 2, "\"0\" normal, \"1\" paid, \"2\" moderator, \"3\" administrator")            \
    FIELD(SetUserType, Expiry, 3, "last day of the type, \"yyyymmdd\", or empty for no end")                 \
    COMMAND(SetUColor, "an administrator changes a user's name colour")                                      \
    FIELD(SetUColor, User, 1, "nickname")                                                                    \
    FIELD(SetUColor, Colour, 2, "colour, decimal")                                                           \
    COMMAND(MoveUser, "an administrator moves a user into a room")                                           \
    FIELD(MoveUser, Group, 1, "group name")                                                                  \
    FIELD(MoveUser, Room, 2, "room name")                                                                    \
    FIELD(MoveUser, User, 3, "nickname")                                                                     \
    COMMAND(DelGroup, "an administrator deletes a group with all its rooms")                                 \
    FIELD(DelGroup, Group, 1, "group name")                                                                  \
    COMMAND(SetRoomColor, "an administrator colours a room, or a group when the room is empty")              \
    FIELD(SetRoomColor, Colour, 1, "colour, decimal")                                                        \
    FIELD(SetRoomColor, Group, 2, "group name")                                                              \
    FIELD(SetRoomColor, Room, 3, "room name, or empty for the group")                                        \
    COMMAND(SetRoomGlobal, "an administrator lists a room in every group, or in its own only")               \
    FIELD(SetRoomGlobal, Global, 1, "\"1\" every group, \"0\" its own group")                                \
    FIELD(SetRoomGlobal, Group, 2, "group name")                                                             \
    FIELD(SetRoomGlobal, Room, 3, "room name")                                                               \
    COMMAND(SetGroupRoom, "an administrator allows or forbids user rooms in a group")                        \
    FIELD(SetGroupRoom, NoUserRooms, 1, "\"1\" when users may not create rooms there")                       \
    FIELD(SetGroupRoom, Group, 2, "group name")                                                              \
    COMMAND(SetRoomPaint, "an administrator allows or forbids pictures in a room")                           \
    FIELD(SetRoomPaint, PaintOff, 1, "\"1\" when painting is off")                                           \
    FIELD(SetRoomPaint, Group, 2, "group name")                                                              \
    FIELD(SetRoomPaint, Room, 3, "room name")                                                                \
    COMMAND(GetBlack, "the administrator's console asks for the black list")                                 \
    FIELD(GetBlack, Filter, 1, "empty")                                                                      \
    COMMAND(AddBlack, "an administrator bans a user")                                                        \
    FIELD(AddBlack, User, 1, "nickname")                                                                     \
    FIELD(AddBlack, Expiry, 2, "last day of the ban, \"yyyymmdd\", or empty for ever")                       \
    FIELD(AddBlack, Ip, 3, "address banned with him, or empty")                                              \
    FIELD(AddBlack, Mac, 4, "network card address banned with him, or empty")                                \
    COMMAND(EditBlack, "an administrator changes the end of a ban")                                          \
    FIELD(EditBlack, User, 1, "nickname")                                                                    \
    FIELD(EditBlack, Expiry, 2, "last day of the ban, \"yyyymmdd\", or empty for ever")                      \
    COMMAND(DelBlack, "an administrator lifts a ban")                                                        \
    FIELD(DelBlack, User, 1, "nickname")                                                                     \
    COMMAND(GetInfoList, "the administrator's console asks for the announcements")                           \
    FIELD(GetInfoList, Filter, 1, "empty")                                                                   \
    COMMAND(AddInfoList, "an administrator adds an announcement")                                            \
    FIELD(AddInfoList, Text, 1, "the announcement")                                                          \
    COMMAND(DelInfoList, "an administrator deletes an announcement")                                         \
    FIELD(DelInfoList, Text, 1, "the announcement")                                                          \
    COMMAND(RequestSend, "offers a file")                                                                    \
    FIELD(RequestSend, Sender, 1, "who sends the file")                                                      \
    FIELD(RequestSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                   \
    FIELD(RequestSend, FileName, 3, "file name without folder")                                              \
    FIELD(RequestSend, Size, 4, "size in bytes")                                                             \
    FIELD(RequestSend, Crc, 5, "CRC-32 of the first 65535 bytes")                                            \
    COMMAND(AcceptSend, "the receiver accepts an offered file")                                              \
    FIELD(AcceptSend, Sender, 1, "who sends the file")                                                       \
    FIELD(AcceptSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                    \
    FIELD(AcceptSend, FileName, 3, "file name without folder")                                               \
    FIELD(AcceptSend, Size, 4, "size in bytes")                                                              \
    FIELD(AcceptSend, Crc, 5, "CRC-32 as offered")                                                           \
    COMMAND(SendFile, "one chunk of a file")                                                                 \
    FIELD(SendFile, Sender, 1, "who sends the file")                                                         \
    FIELD(SendFile, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(SendFile, FileName, 3, "file name without folder")                                                 \
    FIELD(SendFile, Size, 4, "size in bytes")                                                                \
    FIELD(SendFile, Offset, 5, "where the chunk starts")                                                     \
    FIELD(SendFile, Length, 6, "raw bytes in the chunk")                                                     \
    FIELD(SendFile, Crc, 7, "CRC-32 as offered")                                                             \
    FIELD(SendFile, Chunk, 8, "the bytes, escaped with escapeChunk")                                         \
    COMMAND(GotChunk, "the receiver stored the bytes so far; the next chunk starts there")                   \
    FIELD(GotChunk, Sender, 1, "who sends the file")                                                         \
    FIELD(GotChunk, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(GotChunk, FileName, 3, "file name without folder")                                                 \
    FIELD(GotChunk, Size, 4, "size in bytes")                                                                \
    FIELD(GotChunk, Crc, 5, "CRC-32 as offered")                                                             \
    FIELD(GotChunk, Received, 6, "bytes stored so far")                                                      \
    COMMAND(StopSend, "a transfer ends before it is complete")                                               \
    FIELD(StopSend, Sender, 1, "who sends the file")                                                         \
    FIELD(StopSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(StopSend, FileName, 3, "file name without folder")                                                 \
    FIELD(StopSend, Size, 4, "size in bytes")                                                                \
    FIELD(StopSend, Crc, 5, "CRC-32 as offered")

// This list has the same COMMAND/FIELD shape as the server-bound one. Fields need not be dense:
// OnLine names fields 1 to 4 and 9, and RJoinRoom names 1 to 3 and 7, so the positions in between
// exist on the wire but have no constant. AlreadyLogin, p, RJoinRNO and DisconnectUser have no
// FIELD lines and get only their tag type and View. Names found in both lists, such as PrivMsg,
// CloseUser or SendFile, take their numbers only from the lines of their own list, which is why
// PrivMsg's Sender is 1 here and 2 in the other list.
#define KORVEX_COMMANDS_TO_CLIENT(COMMAND, FIELD)                                                            \
    COMMAND(RGetVersion, "answer to \"GetVersion\"")                                                         \
    FIELD(RGetVersion, Result, 1, "\"OK\"")                                                                  \
    FIELD(RGetVersion, Version, 2, "newest client version, \".\" as decimal separator")                      \
    FIELD(RGetVersion, DownloadAddress, 3, "where the newest client is")                                     \
    FIELD(RGetVersion, Codecs, 4, "lines \"NAME,prebuffer-ms\" joined by CR LF")                             \
    COMMAND(RLogin, "answer to \"Login\"")                                                                   \
    FIELD(RLogin, Result, 1, "\"OK\", or a refusal")                                                         \
    FIELD(RLogin, Refusal, 2, "with a refusal: why")                                                         \
    FIELD(RLogin, Nick, 2, "nickname as the server spells it")                                               \
    FIELD(RLogin, Password, 3, "password")                                                                   \
    FIELD(RLogin, Country, 4, "country code")                                                                \
    FIELD(RLogin, UserType, 5, "\"0\" normal, \"1\" paid, \"2\" moderator, \"3\" administrator")             \
    FIELD(RLogin, TypeExpiry, 6, "expiry of the user type, \"ddmmyyyy\" or empty")                           \
    FIELD(RLogin, Flags, 7, "restriction flags")                                                             \
    FIELD(RLogin, Colour, 8, "own name colour")                                                              \
    FIELD(RLogin, SoundPort, 9, "port of the sound connection")                                              \
    FIELD(RLogin, VideoPort, 10, "port of the video connection")                                             \
    FIELD(RLogin, Email, 11, "e-mail address")                                                               \
    FIELD(RLogin, FullName, 12, "full name")                                                                 \
    COMMAND(AlreadyLogin, "the user logged on elsewhere; this connection ends")                              \
    COMMAND(CloseUser, "the session was ended by an administrator")                                          \
    FIELD(CloseUser, Text, 1, "the text shown")                                                              \
    COMMAND(p, "the server's keep-alive probe")                                                              \
    COMMAND(RNewUser, "answer to \"NewUser\"")                                                               \
    FIELD(RNewUser, Result, 1, "\"OK\", or a refusal")                                                       \
    FIELD(RNewUser, Nick, 2, "nickname")                                                                     \
    FIELD(RNewUser, Password, 3, "with \"OK\": the password")                                                \
    FIELD(RNewUser, Refusal, 3, "with a refusal: why")                                                       \
    COMMAND(RCurrentVersion, "the server's version")                                                         \
    FIELD(RCurrentVersion, Version, 1, "version")                                                            \
    FIELD(RCurrentVersion, Build, 2, "second part")                                                          \
    COMMAND(TechMsg, "a notice to show")                                                                     \
    FIELD(TechMsg, Text, 1, "the notice")                                                                    \
    COMMAND(OnLine, "a user who is not a contact is online (staff only)")                                    \
    FIELD(OnLine, User, 1, "nickname")                                                                       \
    FIELD(OnLine, Country, 2, "country code")                                                                \
    FIELD(OnLine, Sex, 3, "one character")                                                                   \
    FIELD(OnLine, Age, 4, "age")                                                                             \
    FIELD(OnLine, Colour, 9, "name colour")                                                                  \
    COMMAND(OffLine, "a user who is not a contact went offline")                                             \
    FIELD(OffLine, User, 1, "nickname")                                                                      \
    COMMAND(CLOnLine, "a contact is online")                                                                 \
    FIELD(CLOnLine, User, 1, "nickname")                                                                     \
    FIELD(CLOnLine, Country, 2, "country code")                                                              \
    FIELD(CLOnLine, Sex, 3, "one character")                                                                 \
    FIELD(CLOnLine, Age, 4, "age")                                                                           \
    FIELD(CLOnLine, Colour, 9, "name colour")                                                                \
    FIELD(CLOnLine, Alert, 10, "\"1\" when he has just logged on")                                           \
    COMMAND(CLOffLine, "a contact is offline")                                                               \
    FIELD(CLOffLine, User, 1, "nickname")                                                                    \
    COMMAND(RDelCList, "a contact was removed")                                                              \
    FIELD(RDelCList, User, 1, "nickname")                                                                    \
    COMMAND(SetUColor, "a user's name colour changed")                                                       \
    FIELD(SetUColor, User, 1, "nickname")                                                                    \
    FIELD(SetUColor, Colour, 2, "colour")                                                                    \
    COMMAND(RGetBInfo, "one bulletin line")                                                                  \
    FIELD(RGetBInfo, Text, 1, "the line")                                                                    \
    COMMAND(RGetBList, "the block list")                                                                     \
    FIELD(RGetBList, Names, 1, "blocked nicknames, each followed by CR LF")                                  \
    COMMAND(RFind, "one search result, or none")                                                             \
    FIELD(RFind, Result, 1, "\"OK\", or \"NO\" when nothing matched")                                        \
    FIELD(RFind, User, 2, "nickname")                                                                        \
    FIELD(RFind, Country, 3, "country code")                                                                 \
    FIELD(RFind, Sex, 4, "one character")                                                                    \
    FIELD(RFind, Age, 5, "age")                                                                              \
    FIELD(RFind, Status, 6, "presence")                                                                      \
    FIELD(RFind, Room, 7, "room he is in")                                                                   \
    COMMAND(RGetInfo, "a profile")                                                                           \
    FIELD(RGetInfo, Nick, 1, "nickname")                                                                     \
    FIELD(RGetInfo, Country, 2, "country code")                                                              \
    FIELD(RGetInfo, Sex, 3, "\"M\" or other")                                                                \
    FIELD(RGetInfo, Age, 4, "age")                                                                           \
    FIELD(RGetInfo, Privacy, 5, "\"0\" when anyone may write")                                               \
    FIELD(RGetInfo, MustChangePassword, 6, "\"Y\" when the password must be changed now")                    \
    COMMAND(RSetInfo, "a profile was stored")                                                                \
    FIELD(RSetInfo, Nick, 1, "nickname")                                                                     \
    FIELD(RSetInfo, Country, 2, "country code")                                                              \
    FIELD(RSetInfo, Sex, 3, "one character")                                                                 \
    FIELD(RSetInfo, Age, 4, "age")                                                                           \
    FIELD(RSetInfo, Password, 5, "password")                                                                 \
    COMMAND(PrivMsg, "a private message")                                                                    \
    FIELD(PrivMsg, Sender, 1, "who wrote it")                                                                \
    FIELD(PrivMsg, Html, 2, "the message as an HTML fragment")                                               \
    FIELD(PrivMsg, Window, 3, "the sending window's name, for the receipt")                                  \
    COMMAND(RPrivMsg, "the server accepted a private message")                                               \
    FIELD(RPrivMsg, Peer, 1, "recipient")                                                                    \
    FIELD(RPrivMsg, Sender, 2, "own nickname")                                                               \
    FIELD(RPrivMsg, Window, 3, "the own message window's name")                                              \
    COMMAND(RRPrivMsg, "a private message was shown to its recipient")                                       \
    FIELD(RRPrivMsg, Peer, 1, "recipient")                                                                   \
    FIELD(RRPrivMsg, Window, 2, "the own message window's name")                                             \
    COMMAND(Typing, "a user started or stopped typing")                                                      \
    FIELD(Typing, User, 1, "nickname")                                                                       \
    FIELD(Typing, Room, 2, "room, or empty for a private window")                                            \
    FIELD(Typing, Peer, 3, "private peer (not read)")                                                        \
    FIELD(Typing, Stopped, 4, "\"0\" when typing stopped")                                                   \
    COMMAND(RJoinRoom, "the own entry into a room")                                                          \
    FIELD(RJoinRoom, Room, 1, "room name")                                                                   \
    FIELD(RJoinRoom, Owner, 2, "\"1\" when the own user owns the room")                                      \
    FIELD(RJoinRoom, Group, 3, "group name")                                                                 \
    FIELD(RJoinRoom, Codec, 7, "the room's voice codec")                                                     \
    COMMAND(RJoinRNO, "the room refused the entry: wrong password")                                          \
    COMMAND(RNewRoom, "answer to \"NewRoom\"")                                                               \
    FIELD(RNewRoom, Result, 1, "\"OK\" or \"NO\"")                                                           \
    FIELD(RNewRoom, Room, 2, "with \"OK\": the room name")                                                   \
    FIELD(RNewRoom, Reason, 2, "with \"NO\": \"1\" name taken, \"2\" already an owner, \"3\" name refused")  \
    FIELD(RNewRoom, RefusedRoom, 3, "with \"NO\": the room name")                                            \
    FIELD(RNewRoom, Problem, 4, "with \"NO\" \"3\": why the name was refused")                               \
    COMMAND(RGetGroups, "one room group")                                                                    \
    FIELD(RGetGroups, Group, 1, "group name")                                                                \
    FIELD(RGetGroups, RoomCount, 2, "number of rooms")                                                       \
    FIELD(RGetGroups, Colour, 3, "colour")                                                                   \
    FIELD(RGetGroups, NoUserRooms, 4, "\"1\" when users may not create rooms there")                         \
    COMMAND(RGetRooms, "one room of a group, or none")                                                       \
    FIELD(RGetRooms, Room, 1, "room name, or \"NO\" when the group has none")                                \
    FIELD(RGetRooms, Users, 2, "number of users")                                                            \
    FIELD(RGetRooms, Locked, 3, "lock")                                                                      \
    FIELD(RGetRooms, Status, 4, "status")                                                                    \
    FIELD(RGetRooms, Colour, 5, "colour")                                                                    \
    FIELD(RGetRooms, NoPainting, 6, "\"1\" when painting is off")                                            \
    FIELD(RGetRooms, Codec, 7, "voice codec")                                                                \
    COMMAND(ChatOnLine, "a user is in a room")                                                               \
    FIELD(ChatOnLine, User, 1, "nickname")                                                                   \
    FIELD(ChatOnLine, Room, 2, "room name")                                                                  \
    FIELD(ChatOnLine, Owner, 3, "\"1\" for the room's owner")                                                \
    FIELD(ChatOnLine, UserType, 4, "user type")                                                              \
    FIELD(ChatOnLine, Flags, 5, "restriction flags")                                                         \
    FIELD(ChatOnLine, Hand, 6, "\"1\" with the hand raised")                                                 \
    FIELD(ChatOnLine, Mic, 7, "\"1\" holding the microphone")                                                \
    FIELD(ChatOnLine, Colour, 8, "name colour")                                                              \
    FIELD(ChatOnLine, Invisible, 9, "\"1\" when not listed")                                                 \
    FIELD(ChatOnLine, Quiet, 10, "\"1\" when the entry is not announced")                                    \
    COMMAND(ChatOffLine, "a user left a room")                                                               \
    FIELD(ChatOffLine, User, 1, "nickname")                                                                  \
    FIELD(ChatOffLine, Room, 2, "room name")                                                                 \
    COMMAND(SetMic, "a user holds the microphone now")                                                       \
    FIELD(SetMic, User, 1, "the new holder")                                                                 \
    FIELD(SetMic, Room, 2, "room name, so only that room's window changes")                                  \
    COMMAND(DelMic, "the microphone is free")                                                                \
    FIELD(DelMic, User, 1, "who held it")                                                                    \
    FIELD(DelMic, Room, 2, "room name")                                                                      \
    COMMAND(SetHand, "a user's hand went up or down (a toggle)")                                             \
    FIELD(SetHand, User, 1, "whose hand")                                                                    \
    FIELD(SetHand, Room, 2, "room name")                                                                     \
    COMMAND(RemoveAllHand, "every hand in a room is down")                                                   \
    FIELD(RemoveAllHand, Room, 2, "room name (field 1 stays empty)")                                         \
    COMMAND(SetVoiceType, "who may take a room's microphone")                                                \
    FIELD(SetVoiceType, Type, 1, "\"1\" free, \"2\" given by moderators, \"3\" first raised hand")           \
    FIELD(SetVoiceType, Room, 2, "room name")                                                                \
    COMMAND(SetCodec, "a room's voice codec changed")                                                        \
    FIELD(SetCodec, Codec, 1, "codec name")                                                                  \
    FIELD(SetCodec, Group, 2, "group name")                                                                  \
    FIELD(SetCodec, Room, 3, "room name")                                                                    \
    COMMAND(ChatMsg, "a line in a room")                                                                     \
    FIELD(ChatMsg, Room, 1, "room name")                                                                     \
    FIELD(ChatMsg, Sender, 2, "who wrote it")                                                                \
    FIELD(ChatMsg, Html, 3, "the line as HTML; with a picture, the name label")                              \
    FIELD(ChatMsg, Picture, 4, "GIF picture escaped with escapeField, or empty")                             \
    COMMAND(Banner, "the next banner of a room window")                                                      \
    FIELD(Banner, Next, 1, "field 1 of the next \"GetBanner\"")                                              \
    FIELD(Banner, ImageUrl, 2, "banner picture address")                                                     \
    FIELD(Banner, ClickUrl, 3, "address opened on a click")                                                  \
    FIELD(Banner, Seconds, 4, "seconds until the next \"GetBanner\"; \"0\" or not a number: no rotation")    \
    FIELD(Banner, Window, 5, "the room window's name from \"GetBanner\" or \"SetRoomBanner\"")               \
    FIELD(Banner, BannerId, 6, "sent back with \"ShowBanner\" and \"ClickBanner\"")                          \
    FIELD(Banner, Room, 7, "room name")                                                                      \
    COMMAND(SysMsg, "a notice for the current room window's status line")                                    \
    FIELD(SysMsg, Text, 1, "the notice")                                                                     \
    COMMAND(ClearChat, "a room's chat was cleared")                                                          \
    FIELD(ClearChat, Room, 1, "room name")                                                                   \
    COMMAND(CloseChat, "the own user was put out of a room")                                                 \
    FIELD(CloseChat, Room, 1, "room name, or \"ALL\"")                                                       \
    FIELD(CloseChat, Moderator, 2, "who did it")                                                             \
    FIELD(CloseChat, ShownRoom, 3, "room name for the notice")                                               \
    COMMAND(CloseRoom, "a room was closed")                                                                  \
    FIELD(CloseRoom, Room, 1, "room name")                                                                   \
    FIELD(CloseRoom, Moderator, 2, "who did it")                                                             \
    COMMAND(MoveRoom, "the own user is moved to another room")                                               \
    FIELD(MoveRoom, Group, 1, "group name")                                                                  \
    FIELD(MoveRoom, Room, 2, "room name")                                                                    \
    COMMAND(Invite, "an invitation into a room")                                                             \
    FIELD(Invite, Invitee, 1, "own nickname")                                                                \
    FIELD(Invite, Inviter, 2, "who invites")                                                                 \
    FIELD(Invite, Group, 3, "group name")                                                                    \
    FIELD(Invite, Room, 4, "room name")                                                                      \
    FIELD(Invite, Locked, 5, "\"1\" when the room needs a password")                                         \
    COMMAND(SetRDot, "a user's restrictions changed")                                                        \
    FIELD(SetRDot, User, 1, "nickname")                                                                      \
    FIELD(SetRDot, Flags, 2, "restriction flags: no text, no video, no voice, not all")                      \
    COMMAND(VCapON, "a user's cam started")                                                                  \
    FIELD(VCapON, User, 1, "nickname")                                                                       \
    FIELD(VCapON, Room, 2, "room name")                                                                      \
    COMMAND(VCapOFF, "a user's cam stopped")                                                                 \
    FIELD(VCapOFF, User, 1, "nickname")                                                                      \
    FIELD(VCapOFF, Room, 2, "room name")                                                                     \
    COMMAND(DisconnectUser, "ignored by the client")                                                         \
    COMMAND(RequestSend, "offers a file")                                                                    \
    FIELD(RequestSend, Sender, 1, "who sends the file")                                                      \
    FIELD(RequestSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                   \
    FIELD(RequestSend, FileName, 3, "file name without folder")                                              \
    FIELD(RequestSend, Size, 4, "size in bytes")                                                             \
    FIELD(RequestSend, Crc, 5, "CRC-32 of the first 65535 bytes")                                            \
    COMMAND(AcceptSend, "the receiver accepts an offered file")                                              \
    FIELD(AcceptSend, Sender, 1, "who sends the file")                                                       \
    FIELD(AcceptSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                    \
    FIELD(AcceptSend, FileName, 3, "file name without folder")                                               \
    FIELD(AcceptSend, Size, 4, "size in bytes")                                                              \
    FIELD(AcceptSend, Crc, 5, "CRC-32 as offered")                                                           \
    COMMAND(SendFile, "one chunk of a file")                                                                 \
    FIELD(SendFile, Sender, 1, "who sends the file")                                                         \
    FIELD(SendFile, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(SendFile, FileName, 3, "file name without folder")                                                 \
    FIELD(SendFile, Size, 4, "size in bytes")                                                                \
    FIELD(SendFile, Offset, 5, "where the chunk starts")                                                     \
    FIELD(SendFile, Length, 6, "raw bytes in the chunk")                                                     \
    FIELD(SendFile, Crc, 7, "CRC-32 as offered")                                                             \
    FIELD(SendFile, Chunk, 8, "the bytes, escaped with escapeChunk")                                         \
    COMMAND(GotChunk, "the receiver stored the bytes so far; the next chunk starts there")                   \
    FIELD(GotChunk, Sender, 1, "who sends the file")                                                         \
    FIELD(GotChunk, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(GotChunk, FileName, 3, "file name without folder")                                                 \
    FIELD(GotChunk, Size, 4, "size in bytes")                                                                \
    FIELD(GotChunk, Crc, 5, "CRC-32 as offered")                                                             \
    FIELD(GotChunk, Received, 6, "bytes stored so far")                                                      \
    COMMAND(StopSend, "a transfer ends before it is complete")                                               \
    FIELD(StopSend, Sender, 1, "who sends the file")                                                         \
    FIELD(StopSend, Receiver, 2, "who receives it, or \"(voicemail)\"")                                      \
    FIELD(StopSend, FileName, 3, "file name without folder")                                                 \
    FIELD(StopSend, Size, 4, "size in bytes")                                                                \
    FIELD(StopSend, Crc, 5, "CRC-32 as offered")                                                             \
    COMMAND(RGetVoiceMail, "one message waiting in the server's voicemail store")                            \
    FIELD(RGetVoiceMail, Number, 1, "the message number, above 0")                                           \
    FIELD(RGetVoiceMail, Sender, 2, "who sent it")                                                           \
    FIELD(RGetVoiceMail, SentDate, 3, "when it was sent: days since 30 Dec 1899, \".\" decimals")            \
    FIELD(RGetVoiceMail, Subject, 4, "subject")                                                              \
    FIELD(RGetVoiceMail, LowSize, 5, "bytes of the low-quality part; 0: none")                               \
    FIELD(RGetVoiceMail, HighSize, 6, "bytes of the high-quality part; 0: none")                             \
    FIELD(RGetVoiceMail, Length, 7, "length in seconds")                                                     \
    FIELD(RGetVoiceMail, Status, 8, "0: not heard yet")                                                      \
    FIELD(RGetVoiceMail, DownloadDate, 9, "days since 30 Dec 1899, or 0")                                    \
    FIELD(RGetVoiceMail, Notice, 10, "\"1\": it has just arrived (the desktop alert)")                       \
    COMMAND(RDeleteVoiceMail, "a message left the server's voicemail store")                                 \
    FIELD(RDeleteVoiceMail, OwnNick, 1, "own nickname")                                                      \
    FIELD(RDeleteVoiceMail, Number, 2, "the message number")                                                 \
    COMMAND(RGetAInfo, "a user's account details, for the administrator's console")                          \
    FIELD(RGetAInfo, User, 1, "nickname, or \"NO\" when there is no such user")                              \
    FIELD(RGetAInfo, Country, 2, "country code")                                                             \
    FIELD(RGetAInfo, Sex, 3, "one character")                                                                \
    FIELD(RGetAInfo, Age, 4, "age")                                                                          \
    FIELD(RGetAInfo, UserType, 5, "user type")                                                               \
    FIELD(RGetAInfo, TypeExpiry, 6, "last day of the type, \"ddmmyyyy\", or empty")                          \
    FIELD(RGetAInfo, Flags, 7, "restriction flags")                                                          \
    FIELD(RGetAInfo, Status, 8, "\"OnLine\" or \"OffLine\"")                                                 \
    FIELD(RGetAInfo, Ip, 9, "address of the last logon")                                                     \
    FIELD(RGetAInfo, Colour, 10, "name colour")                                                              \
    FIELD(RGetAInfo, Password, 11, "always empty: passwords are not given out")                              \
    FIELD(RGetAInfo, Room, 12, "room he is in")                                                              \
    FIELD(RGetAInfo, Group, 13, "group of that room")                                                        \
    FIELD(RGetAInfo, Mac, 14, "network card address of the last logon")                                      \
    FIELD(RGetAInfo, Email, 15, "e-mail address")                                                            \
    FIELD(RGetAInfo, PcId, 16, "machine identity of the last logon")                                         \
    COMMAND(RGetOnLineCount, "how many users are online")                                                    \
    FIELD(RGetOnLineCount, Count, 1, "the number")                                                           \
    COMMAND(RGetInfoList, "one announcement")                                                                \
    FIELD(RGetInfoList, Text, 1, "the announcement")                                                         \
    COMMAND(RAddInfoList, "an announcement was added")                                                       \
    FIELD(RAddInfoList, Text, 1, "the announcement")                                                         \
    COMMAND(RDelInfoList, "an announcement was deleted")                                                     \
    FIELD(RDelInfoList, Text, 1, "the announcement")                                                         \
    COMMAND(RGetBlack, "one black-list entry")                                                               \
    FIELD(RGetBlack, Name, 1, "nickname")                                                                    \
    FIELD(RGetBlack, Ip, 2, "address, or empty")                                                             \
    FIELD(RGetBlack, Date, 3, "last day of the ban, \"ddmmyyyy\", or empty for ever")                        \
    FIELD(RGetBlack, Mac, 4, "network card address, or empty")                                               \
    FIELD(RGetBlack, PcId, 5, "machine identity, or empty")                                                  \
    COMMAND(RAddBlack, "a black-list entry was added (date before address)")                                 \
    FIELD(RAddBlack, Name, 1, "nickname")                                                                    \
    FIELD(RAddBlack, Date, 2, "last day of the ban, \"ddmmyyyy\", or empty for ever")                        \
    FIELD(RAddBlack, Ip, 3, "address, or empty")                                                             \
    FIELD(RAddBlack, Mac, 4, "network card address, or empty")                                               \
    FIELD(RAddBlack, PcId, 5, "machine identity, or empty")                                                  \
    COMMAND(REditBlack, "the end of a ban changed")                                                          \
    FIELD(REditBlack, Name, 1, "nickname")                                                                   \
    FIELD(REditBlack, Date, 2, "last day of the ban, \"ddmmyyyy\", or empty for ever")                       \
    COMMAND(RDelBlack, "a ban was lifted")                                                                   \
    FIELD(RDelBlack, Name, 1, "nickname")                                                                    \
    COMMAND(RGetBanners, "one advertisement banner")                                                         \
    FIELD(RGetBanners, Name, 1, "banner name")                                                               \
    FIELD(RGetBanners, Code, 2, "banner code")                                                               \
    FIELD(RGetBanners, Date, 3, "date")                                                                      \
    COMMAND(RAddBanner, "a banner was added")                                                                \
    FIELD(RAddBanner, Name, 1, "banner name")                                                                \
    FIELD(RAddBanner, Code, 2, "banner code")                                                                \
    FIELD(RAddBanner, Date, 3, "date")                                                                       \
    COMMAND(REditBanner, "a banner changed")                                                                 \
    FIELD(REditBanner, Name, 1, "banner name")                                                               \
    FIELD(REditBanner, Code, 2, "banner code")                                                               \
    FIELD(REditBanner, Date, 3, "date")                                                                      \
    COMMAND(RDelBanner, "a banner was deleted")                                                              \
    FIELD(RDelBanner, Name, 1, "banner name")

// Each COMMAND line opens a namespace named after the command, holding the tag struct Command and
// a View alias. #Name makes the identifier itself the text that buildCommand writes, so renaming
// it changes what is sent; "p" must stay "p". The description argument is dropped here. A name may
// appear only once per list, because a second expansion would define Command twice in one
// namespace and fail to compile. The same name in toServer and toClient is fine, since the
// enclosing namespaces differ.
#define KORVEX_DECLARE_COMMAND(Name, description)                                                            \
    namespace Name {                                                                                         \
    struct Command {                                                                                         \
        static constexpr const char name[] = #Name;                                                          \
    };                                                                                                       \
    using View = CommandView<Command>;                                                                       \
    }
// Each FIELD line reopens its command's namespace and adds a constant typed by that command's tag,
// so it must come after its COMMAND line, which declares Command. The typing ties a field to its
// command: buildCommand rejects a field of one command mixed with another's. Two names sharing one
// number, such as RLogin's Refusal and Nick (both 2), are just two constants with the same value.
// Two lines with the same field name in one command would define the constant twice and fail to
// compile.
#define KORVEX_DECLARE_FIELD(Name, Field, number_, description)                                              \
    namespace Name {                                                                                         \
    inline constexpr FieldNumber<Command> Field{number_};                                                    \
    }

// What the client sends and the server reads.
namespace toServer {
// Expands the server-bound list. For example, toServer::Login gets a Command named "Login" and the
// constants Nick (1), Password (2), MacAddress (3) and PcId (4). SysMsg names field 2 twice, as
// Room and Audience, one name for each way that field is read.
KORVEX_COMMANDS_TO_SERVER(KORVEX_DECLARE_COMMAND, KORVEX_DECLARE_FIELD)
}
// What the server sends and the client reads.
namespace toClient {
// Expands the client-bound list. toClient::PrivMsg::Sender is 1 while toServer::PrivMsg::Sender is
// 2, so the namespace a caller picks decides which layout is read or written.
KORVEX_COMMANDS_TO_CLIENT(KORVEX_DECLARE_COMMAND, KORVEX_DECLARE_FIELD)
}

#undef KORVEX_DECLARE_COMMAND
#undef KORVEX_DECLARE_FIELD

// The first frame of a sound or of a video connection is laid out as a command named after the room.
namespace soundHandshake {
// The tag is only declared, never defined. That is enough for FieldNumber<Command> and keeps these
// numbers apart from every command's. Having no name member, it cannot be used with buildCommand,
// so buildSoundHandshake builds the frame with makeCommand and the room as the name.
struct Command;
// Counting starts at the first field after the room, which stands where a command name would.
// parseSoundHandshake reads only "1" as high speed; any other value, an empty one included, reads
// as low.
inline constexpr FieldNumber<Command> HighSpeed{1}; // "1" for the high-speed sound stream
// Empty when no codec has been set up yet.
inline constexpr FieldNumber<Command> Codec{2};     // the codec the client sends with
} // namespace soundHandshake
namespace videoHandshake {
// A tag for the video handshake, declared the same way as soundHandshake::Command and for the same
// reason.
struct Command;
// The only field after the room; parseVideoHandshake reads it with this constant.
inline constexpr FieldNumber<Command> User{1}; // the viewer's nickname
} // namespace videoHandshake

// The text of a command with fields given by name, in any order: Login::Nick(nick),
// Login::Password(password). Fields not given are empty; the text ends after the highest field given, so a
// trailing empty field is written only when it is given.
template <class Command, class... Rest>
QByteArray buildCommand(const FieldValue<Command>& first, const Rest&... rest) {
    // The command type is deduced from the first argument, and this check rejects any later field
    // typed by another command, so mixing Login and NewUser fields stops at compile time. At least
    // one field must be given, so a command with no fields cannot be built here. Example:
    // Login::Nick("ann") with Login::Password("pw") gives the start byte, "Login", a separator,
    // "ann", a separator, "pw" and a separator, 14 bytes in all.
    static_assert((std::same_as<Rest, FieldValue<Command>> && ...),
                  "every field must be one of the same command");
    // The server builds one of these per user and room line; pointers keep it to one allocation, the text's.
    std::array<const QByteArray*, kCommandFieldCount> byNumber{};
    // Becomes the highest field number given, which sets how many fields are written. Positions
    // above it are left off entirely; those below it that were not given come out empty.
    int count = 0;
    // sizeof counts the name's characters plus its terminating NUL, so adding 1 covers the start
    // byte, the name and the separator after it. For "Login", 6 + 1 = 7.
    qsizetype size = qsizetype(sizeof(Command::name)) + 1;
    // Visits the arguments in the order given; the position of each value in the text comes from
    // its number, not from where it stood in the call.
    for (const FieldValue<Command>* given : {&first, &rest...}) {
        // Number n fills slot n - 1, so numbers must lie between 1 and kCommandFieldCount. When a
        // number is given twice, the later argument's pointer replaces the earlier one, and only
        // the later value is written.
        byNumber[size_t(given->number - 1)] = &given->value;
        count = std::max(count, given->number);
        // Sums the values of every argument, repeats included, so with a repeated number the
        // reservation comes out larger than the text, never smaller.
        size += given->value.size();
    }
    QByteArray text;
    // Adding count covers the separator that follows each field. For Nick("ann") and
    // Password("pw"), size is 7 + 3 + 2 = 12 and count is 2, so exactly 14 bytes are reserved and
    // written.
    text.reserve(size + count);
    // Writes the start byte, the name and the separator that closes the name. The loop below adds
    // a separator after every field, so the text always ends in one.
    text.append(kCmdStart).append(Command::name).append(kFieldSep);
    // Every position from 1 to count gets a separator. Given only Login::Password("pw"), count is
    // 2 and the text is the start byte, "Login", a separator, another separator, "pw" and a
    // separator, leaving field 1 empty.
    for (int i = 0; i < count; ++i) {
        // A null slot is a field that was not given. The slots point at the callers' values, which
        // stay alive for the whole call, so copying them here is the only use.
        if (byNumber[size_t(i)]) text.append(*byNumber[size_t(i)]);
        text.append(kFieldSep);
    }
    // Only the text leaves the function; the pointer array ends with the call.
    return text;
}

// One line of the command list, for tests and tools: a command (field empty, number 0) or one of its fields.
struct ProtocolEntry {
    // The command name exactly as stringised from the list; for a field line, the command the
    // field belongs to.
    const char* command;
    // The field name, or "" on the command's own line.
    const char* field;
    // 0 on a command line, a value no field line has because field numbers start at 1.
    int number;
    // The description argument of the list line, unchanged.
    const char* description;
};

// A COMMAND line becomes an entry with field "" and number 0. The trailing comma lets successive
// list lines expand into one array initialiser.
#define KORVEX_COMMAND_ENTRY(Name, description) ProtocolEntry{#Name, "", 0, description},
// A FIELD line becomes an entry with both names stringised and the number as written in the list.
#define KORVEX_FIELD_ENTRY(Name, Field, number, description)                                                 \
    ProtocolEntry{#Name, #Field, number, description},
// Entries follow the list order, and because each command's FIELD lines must follow its COMMAND
// line, every field entry comes after its command's entry. A number named twice, like SysMsg's
// field 2, appears as two entries.
inline constexpr ProtocolEntry kCommandsToServer[] = {
    KORVEX_COMMANDS_TO_SERVER(KORVEX_COMMAND_ENTRY, KORVEX_FIELD_ENTRY)};
// The client-bound table is built the same way. A command found in both tables, such as PrivMsg,
// has separate entries there, each carrying the numbers of its own direction.
inline constexpr ProtocolEntry kCommandsToClient[] = {
    KORVEX_COMMANDS_TO_CLIENT(KORVEX_COMMAND_ENTRY, KORVEX_FIELD_ENTRY)};
#undef KORVEX_COMMAND_ENTRY
#undef KORVEX_FIELD_ENTRY

} // namespace korvex::net
