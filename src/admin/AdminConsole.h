#pragma once

#include "net/Protocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace korvex::session {
class ClientContext;
}

namespace korvex::admin {

// The advertisement database behind the "Advertising" page's "Get URL" and "Send Popup"; without one those
// two buttons are not shown.
class AdvertisementStore {
public:
    virtual ~AdvertisementStore() = default;
    // Reads the advertisement's address and hands it to done (empty when there is none).
    virtual void loadAddress(std::function<void(const QByteArray& url)> done) = 0;
    // Switches the advertisement pop-up on or off.
    virtual void sendPopup() = 0;
};

// The administrator's console without its window: the values of the controls, what each button sends, and
// what the server's answers change. The window shows these values and calls these actions.
class AdminConsole : public QObject {
    Q_OBJECT
public:
    // Pages, in the order of the page control.
    enum Page { UsersPage, BlackListPage, InformationPage, AdvertisingPage };

    struct Group {
        QByteArray name;
        QByteArray roomCount;
        int colour = 0;
        bool noUserRooms = false;
    };
    struct Room {
        QByteArray name;
        int colour = 0;
        bool paintOff = false;
        QByteArray codec;
    };
    struct BlackRow {
        QByteArray name, ip, date, mac, pcId; // date as the server writes it, "ddmmyyyy"
    };

    // Commands go out on ctx's command connection, and only while it may send.
    explicit AdminConsole(session::ClientContext& ctx, QObject* parent = nullptr);

    // The lists of the three expiry boxes; index 0 of each is the blank item.
    static QStringList dayItems();
    static QStringList monthItems();
    // "2003" up to ten years past the clock's year.
    static QStringList yearItems();
    static QStringList typeItems();
    static QStringList codecItems();
    // The code of a codec item: its text before the first blank.
    static QByteArray codecCode(const QString& item);

    // ---- the controls' values (the window keeps them current)
    QByteArray userName;
    bool noText = false, noVideo = false, noVoice = false, notAll = false;
    int typeIndex = 0;
    int dayIndex = 0, monthIndex = 0, yearIndex = 0; // 0: blank
    int userColour = 0;
    // Black-list page boxes.
    QByteArray blackName, blackIp, blackMac;
    // Labels filled by "RGetAInfo".
    QString statusText, ipText = QStringLiteral("0.0.0.0"), passwordText, groupText, roomText, macText,
                        emailText, pcIdText, onlineCount;
    bool statusOnline = false;
    bool statusKnown = false; // false: black "No such nickname"

    QList<Group> groups;
    QList<Room> rooms;              // rooms of the group chosen in the properties box
    QList<QByteArray> roomBoxes[3]; // delete, properties, teleport
    QList<BlackRow> blackList;
    QList<QByteArray> announcements;

    // The date of the three expiry lists, "yyyymmdd", empty when one of them is blank.
    QByteArray expiryDate() const;
    // The flags "Update Red Dot" sends.
    QByteArray redDotFlags() const;

    // ---- showing and pages
    void shown();
    void pageSelected(int page);
    // "Ban" from a room window: black-list page, the user in both name boxes, "Get Info".
    void prepareBan(const QByteArray& nick);
    bool banMode = false;

    // ---- "Users" page
    void getInfo();
    void deleteUser();
    void globalKick();
    void closeSocket(const QByteArray& text);
    void updateRedDot();
    void updateUserType();
    void updateUserColour();
    void move(const QByteArray& group, const QByteArray& room);
    void sendPopup(const QByteArray& text);
    void sendToRooms(const QByteArray& text);
    // Room and group actions; box is 0 (delete), 1 (properties) or 2 (teleport).
    void askRooms(int box, const QByteArray& group);
    void deleteGroupOrRoom(const QByteArray& group, const QByteArray& room);
    const Group* group(const QByteArray& name) const;
    const Room* room(const QByteArray& name) const;
    void updateCodec(const QByteArray& group, const QByteArray& room, const QByteArray& codec);
    void updateRoomColour(const QByteArray& group, const QByteArray& room, int colour);
    void updateGroupColour(const QByteArray& group, int colour);
    void makeRoomGlobal(const QByteArray& group, const QByteArray& room, bool global);
    void updateUserRooms(const QByteArray& group, bool noUserRooms);
    void updatePainting(const QByteArray& group, const QByteArray& room, bool paintOff);

    // ---- "Black List" page
    void refreshBlackList();
    void editBlackRow(int row);
    void addBlack();
    void saveBlack();
    void removeBlack();

    // ---- "Information" page
    void refreshAnnouncements();
    void addAnnouncement(const QByteArray& text);
    void deleteAnnouncement(const QByteArray& text);

    // ---- "Advertising" page
    void updateAdvertisement(const QByteArray& url);
    void setAdvertisementStore(AdvertisementStore* store) { m_ads = store; }
    AdvertisementStore* advertisementStore() const { return m_ads; }
    void getAdvertisementUrl();
    void switchAdvertisementPopup();
    QByteArray advertisementUrl;

    // ---- the server's answers (the dispatcher hands them over while the console exists)
    void onAInfo(net::toClient::RGetAInfo::View c);
    void onOnLineCount(net::toClient::RGetOnLineCount::View c);
    void onGroup(net::toClient::RGetGroups::View c);
    void onRoom(net::toClient::RGetRooms::View c);
    void onInfoList(const QByteArray& text, bool added);
    void onDelInfoList(net::toClient::RDelInfoList::View c);
    void onBlack(net::toClient::RGetBlack::View c);
    void onAddBlack(net::toClient::RAddBlack::View c);
    void onEditBlack(net::toClient::REditBlack::View c);
    void onDelBlack(net::toClient::RDelBlack::View c);
    // Banners have no control of their own; only the messages show them.
    void onBanner(const QByteArray& name, const QByteArray& code, const QByteArray& date, int kind); // 0 listed, 1 added, 2 edited, 3 deleted
    QList<BlackRow> banners; // name, code (in ip), date

signals:
    // The window re-reads the values it shows.
    void changed();
    void pageRequested(int page);

private:
    void send(const QByteArray& text);
    bool needUser();
    int blackRow(const QByteArray& name) const;
    int bannerRow(const QByteArray& name) const;
    void selectDate(const QByteArray& ddmmyyyy);

    session::ClientContext& m_ctx;
    AdvertisementStore* m_ads = nullptr;
};

} // namespace korvex::admin
