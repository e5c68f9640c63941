#pragma once

#include "CamSubscriptions.h"
#include "net/Command.h"
#include "net/RoomValues.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace korvex::server {

class Server;
class Storage;
struct Session;

// One user in a room, with the floor and cam state the voice and video features drive.
struct RoomMember {
    Session* session = nullptr;
    bool owner = false;
    bool invisible = false;
    bool hand = false;
    qint64 handSinceMs = 0; // when the hand went up: the floor is offered in this order
    bool mic = false;
    bool cam = false;
};

struct RoomGroup {
    qint64 id = 0;
    QByteArray name;
    qint64 colour = 0;
    bool noUserRooms = false;
};

struct Room {
    qint64 id = 0;
    qint64 groupId = 0;
    QByteArray name;
    QByteArray password;
    QByteArray adminCode;
    qint64 ownerId = 0;
    bool permanent = false;
    bool global = false;
    qint64 colour = 0;
    QByteArray codec = "GSM1";
    int voiceType = 1; // 1 free, 2 admin controlled, 3 auto
    bool paintOff = false;
    QByteArray status = "0";
    QByteArray bannerUrl, bannerClickUrl;
    qint64 bannerId = 0; // row of the banners table that counts this banner's impressions and clicks
    std::vector<RoomMember> members; // in order of entry
    // Restrictions the room's owner set (account id -> four flag characters): they hold in this room only,
    // and outlive leaving and re-entering it for as long as the room exists.
    QHash<qint64, QByteArray> restrictions;
    // Which member's cam each member's cam windows show (account ids); kept only for members with a cam on.
    CamSubscriptions cams;

    RoomMember* member(const Session* s);
    const RoomMember* memberById(qint64 accountId) const;
    int visibleCount() const;
};

// Groups and rooms: stored in the database, with who is inside each room kept in memory. All commands about
// rooms come here; every right is checked here whatever the client showed.
class RoomService {
public:
    // "SetRoomBanner" for "ADBANNER" from an administrator: the notice's address into the advertisement table
    // (when the configuration names one), answered with "TechMsg"; addresses other than web ones refused.
    void onAdvertBanner(Session& s, const net::ParsedCommand& cmd);
    RoomService(Server& server, Storage& storage);
    ~RoomService();

    // Reads groups and rooms from the database (after it is opened).
    void load();
    // The demo set: a few coloured groups, open and locked rooms and the help room, when there are no groups.
    void seedDemo();

    void handle(Session& s, const net::ParsedCommand& cmd);
    // A room typing notice ("Typing" with a room in field 2).
    void onTyping(Session& s, const net::ParsedCommand& cmd);
    // Floor control ("SetMic", "DelMic", "SetHand", ...); false when cmd is none of those.
    bool handleFloorControl(Session& s, const net::ParsedCommand& cmd);
    static QList<QByteArray> floorControlCommandNames();
    // Cams ("VCapON", "VCapOFF", "GetVideoUsers", "VCapFrom"); false when cmd is none of those.
    bool handleCams(Session& s, const net::ParsedCommand& cmd);
    static QList<QByteArray> camCommandNames();
    // A user's bound video connection ended: what he watched and who watched him end with it.
    void videoConnectionGone(qint64 accountId);
    // The session ended: it leaves every room it was in.
    void sessionGone(Session& s);

    static QList<QByteArray> commandNames();

    // Impressions and clicks counted for a banner id (as sent in "Banner" field 6).
    struct BannerCounts {
        qint64 impressions = 0, clicks = 0;
    };
    BannerCounts bannerCounts(qint64 bannerId);
    // The service's own banners from the configuration, with their rows in the banners table.
    void loadHouseBanners();
    // Turns painting in a room on or off (stored).
    void setPaintOff(const QByteArray& room, bool off);

    // The flags that hold for the user in the room: his service-wide flags and the room's own, combined.
    static QByteArray effectiveFlags(const Room& r, const Session& s);

    // Administration (RoomsAdmin.cpp). The setters answer with the text of a refusal, empty when done.
    struct Whereabouts {
        QByteArray room, group;
    };
    // The first room the user is in and its group; empty when he is in none.
    Whereabouts whereIs(const Session& s) const;
    // Everyone in at least one room, once each.
    QList<Session*> everyMember() const;
    // The user's service-wide flags changed: he and everyone who lists him in a room learn what now holds.
    void announceServiceFlags(Session& target);
    // Rooms owned by the account are closed ("CloseRoom" to their members) and forgotten; the database rows
    // went with the account.
    void closeRoomsOwnedBy(qint64 accountId, const QByteArray& by);
    QByteArray deleteGroup(const QByteArray& group, const QByteArray& by);
    QByteArray setColour(qint64 colour, const QByteArray& group, const QByteArray& room);
    QByteArray setGlobal(bool global, const QByteArray& group, const QByteArray& room);
    QByteArray setNoUserRooms(bool noUserRooms, const QByteArray& group);
    QByteArray setPaintOff(bool paintOff, const QByteArray& group, const QByteArray& room);
    // Sends the user "MoveRoom"; his client's re-join of that room is admitted without the room's password.
    QByteArray moveUser(Session& target, const QByteArray& group, const QByteArray& room);

    // For tests and the floor control.
    const Room* roomNamed(const QByteArray& name) const;
    int roomCount() const { return int(m_rooms.size()); }

private:
    Room* findRoom(const QByteArray& name);
    RoomGroup* findGroup(const QByteArray& name);
    RoomGroup* groupOf(const Room& r);
    bool isModerator(const Session& s, const Room& r) const;
    static bool isProtected(const Session& target);
    QByteArray chatOnLine(const Room& r, const RoomMember& m, bool noAnnounce) const;
    QList<Session*> members(const Room& r, const Session* except = nullptr) const;
    // Who may learn that m is in the room: everyone, or only staff and m himself when m is invisible.
    QList<Session*> audienceOf(const Room& r, const RoomMember& m, const Session* except) const;
    void removeMember(Room& r, Session& s, bool tellOthers);
    void removeRoomIfUnused(Room& r);
    void deleteRoom(Room& r);
    Session* memberNamed(Room& r, const QByteArray& nick);

    void onGetGroups(Session& s, const net::ParsedCommand& cmd);
    void onGetRooms(Session& s, const net::ParsedCommand& cmd);
    void onNewRoom(Session& s, const net::ParsedCommand& cmd);
    void onSetRoomBanner(Session& s, const net::ParsedCommand& cmd);
    void onJoinRoom(Session& s, const net::ParsedCommand& cmd);
    void onGetChatUsers(Session& s, const net::ParsedCommand& cmd);
    void onChatMsg(Session& s, const net::ParsedCommand& cmd);
    void onExitRoom(Session& s, const net::ParsedCommand& cmd);
    void onInvite(Session& s, const net::ParsedCommand& cmd);
    void onKikUser(Session& s, const net::ParsedCommand& cmd);
    void onSetRDot(Session& s, const net::ParsedCommand& cmd);
    void onClearChat(Session& s, const net::ParsedCommand& cmd);
    void onDelRoom(Session& s, const net::ParsedCommand& cmd);
    void onSysMsg(Session& s, const net::ParsedCommand& cmd);

    // Banners and pictures (RoomBanners.cpp).
    struct BannerChoice {
        qint64 id = 0;
        QByteArray imageUrl, clickUrl;
    };
    void onGetBanner(Session& s, const net::ParsedCommand& cmd);
    void onBannerSeen(Session& s, const net::ParsedCommand& cmd);
    // The "Banner" for a room window: request is "GetBanner" field 1; empty when the room has no banner.
    QByteArray bannerCommand(const Room& r, const QByteArray& request, const QByteArray& window) const;
    // Whether a picture "ChatMsg" may go to the room; tells the sender why not.
    bool acceptPicture(Session& s, const Room& r, const net::ParsedCommand& cmd);
    qint64 newBannerRow(const Room& r);
    void loadRoomBannerIds();

    // Floor control (FloorControl.cpp).
    static RoomMember* micHolder(Room& r);
    static const RoomMember* firstHand(const Room& r);
    enum class FloorChange { MicTaken, MicFreed, HandToggled };
    // Told to the whole room with the room in field 2, so a client with two room windows changes only this
    // one.
    void announceFloor(Room& r, FloorChange change, const QByteArray& nick);
    // Takes mic and hand from a member who leaves or may no longer talk, and tells the room.
    void releaseFloor(Room& r, RoomMember& m);
    void onSetMic(Session& s, const net::ParsedCommand& cmd);
    void onMicOn(Session& s, const net::ParsedCommand& cmd);
    void onDelMic(Session& s, const net::ParsedCommand& cmd);
    void onSetHand(Session& s, const net::ParsedCommand& cmd);
    void onRemoveAllHand(Session& s, const net::ParsedCommand& cmd);
    void onSetVoiceType(Session& s, const net::ParsedCommand& cmd);
    // An administrator's "Update Voice Codec": stored, and every member's room window applies it.
    void onSetCodec(Session& s, const net::ParsedCommand& cmd);

    // Cams (RoomCams.cpp).
    // Turns a member's cam off: nobody watches him any more, and (announce) the room is told.
    void stopCam(Room& r, RoomMember& m, bool announce);
    void onVCapOn(Session& s, const net::ParsedCommand& cmd);
    void onVCapOff(Session& s, const net::ParsedCommand& cmd);
    void onGetVideoUsers(Session& s, const net::ParsedCommand& cmd);
    void onVCapFrom(Session& s, const net::ParsedCommand& cmd);

    // Database.
    void storeRoom(Room& r);
    void storeBanner(const Room& r);
    void storeVoiceType(const Room& r);
    void storeCodec(const Room& r);
    void eraseRoom(const Room& r);
    qint64 storeGroup(const RoomGroup& g);

    Server& m_server;
    Storage& m_storage;
    std::vector<RoomGroup> m_groups;
    std::vector<std::unique_ptr<Room>> m_rooms; // in creation order
    std::vector<BannerChoice> m_houseBanners;
};

} // namespace korvex::server
