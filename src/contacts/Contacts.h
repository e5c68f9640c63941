#pragma once

#include "net/Command.h"

#include <QByteArray>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

namespace korvex::session {
class ClientContext;
}

namespace korvex::chat {
class SmileyTable;
struct HtmlPolicy;
} // namespace korvex::chat

namespace korvex::contacts {

class ContactListWindow;
class FindUserDialog;
class ProfileWindow;
class BlockListDialog;
class InviteFriendDialog;

// The windows of the contact layer that handlers and other windows reach (each exists at most once).
struct ContactsUi {
    QPointer<ContactListWindow> mainWindow;
    QPointer<FindUserDialog> findUserDialog;
    QPointer<ProfileWindow> profileWindow;
    QPointer<BlockListDialog> blockListDialog;
    QPointer<InviteFriendDialog> invitationDialog;
    // Ends the program at once (the forced password change refused); tests replace it.
    std::function<void()> terminate;
    // Opens the file transfer window with an outgoing file once that window exists.
    std::function<void(const QString& file, const QByteArray& peer)> sendFile;
    // Windows of later layers, by name ("Groups", "CreateChatRoom", "JoinRoom", "Voicemail", "VoicemailNew",
    // "AdminsPack", "SkinEditor", "EmailManager", "Favorites", "SendVoicemail", "InviteToRoom"); arg is the
    // nickname where one applies. Until a layer registers the hook the entries do nothing.
    std::function<void(const QByteArray& window, const QByteArray& arg)> openWindow;
    // Whether a room window is open (for the "Invite" entry of the online user menu).
    std::function<bool()> roomWindowOpen;
    // Records in the voicemail list (the toolbar indicator blinks while there are some).
    std::function<int()> voicemailCount;
};
ContactsUi& ui();

// The smiley codes of the program folder, built at the first use (and again when the folder or host changes).
const chat::SmileyTable& smileys(const session::ClientContext& ctx);
QString SmileyFolder(const session::ClientContext& ctx);
// What received message HTML may show: smileys of the program's own folder and http(s) pictures.
chat::HtmlPolicy messagePolicy(const session::ClientContext& ctx);

// Registers the handlers of presence, block list, bulletin, search, profile and private message commands.
void registerContactsHandlers(session::ClientContext& ctx);
// Handlers plus the main window factory of the session object.
void installContacts(session::ClientContext& ctx);

} // namespace korvex::contacts
