#include "admin/AdminConsole.h"

#include "chat/MessageFormat.h"
#include "net/Clock.h"
#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

namespace korvex::admin {

using net::ParsedCommand;
using session::DialogKind;
using session::fromAnsi;
using session::showMessage;
namespace toServer = net::toServer;
namespace toClient = net::toClient;

namespace {

// The first year the expiry list offers; the last is ten years past today, as a ban set today may need.
constexpr int kFirstYear = 2003;
constexpr int kYearsAhead = 10;

// "Safe number": 1 to 9 decimal digits, otherwise 0.
int safeNumber(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 9) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return text.toInt();
}

QStringList twoDigits(int from, int to) {
    QStringList out{QString()};
    for (int i = from; i <= to; ++i) out << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

} // namespace

AdminConsole::AdminConsole(session::ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

QStringList AdminConsole::dayItems() { return twoDigits(1, 31); }
QStringList AdminConsole::monthItems() { return twoDigits(1, 12); }

QStringList AdminConsole::yearItems() {
    QStringList out{QString()};
    const int last = std::max(2030, net::Clock::currentDateTime().date().year() + kYearsAhead);
    for (int y = kFirstYear; y <= last; ++y) out << QString::number(y);
    return out;
}

QStringList AdminConsole::typeItems() {
    return {QStringLiteral("Normal"), QStringLiteral("Paid"), QStringLiteral("Moderator"), QStringLiteral("Admin")};
}

QStringList AdminConsole::codecItems() {
    return {QStringLiteral("GSM1 8.0KHz mono"),
            QStringLiteral("GSM2 16.0KHz mono"),
            QStringLiteral("GSM3 32.0KHz mono"),
            QStringLiteral("MP3_20_12000S MS mp3 20kbps 12.0KHz stereo"),
            QStringLiteral("MP3_24_12000S MS mp3 24kbps 12.0KHz stereo"),
            QStringLiteral("MP3_32_16000M MS mp3 32kbps 16.0KHz stereo"),
            QStringLiteral("MP3_40_22050S MS mp3 40kbps 22.05KHz stereo"),
            QStringLiteral("MP3_56_24000S MS mp3 56kbps 24.0KHz stereo"),
            QStringLiteral("LMP3_48_32000M Lame mp3 48kbps 32.0KHz mono"),
            QStringLiteral("LMP3_112_32000M Lame mp3 112kbps 32.0KHz mono"),
            QStringLiteral("LMP3_112_32000S Lame mp3 112kbps 32.0KHz stereo"),
            QStringLiteral("LMP3_128_32000M Lame mp3 128kbps 32.0KHz mono"),
            QStringLiteral("LMP3_128_32000S Lame mp3 128kbps 32.0KHz stereo"),
            QStringLiteral("LMP3_128_48000S Lame mp3 128kbps 48.0KHz stereo")};
}

QByteArray AdminConsole::codecCode(const QString& item) { return item.section(QLatin1Char(' '), 0, 0).toLatin1(); }

QByteArray AdminConsole::expiryDate() const {
    if (dayIndex <= 0 || monthIndex <= 0 || yearIndex <= 0) return {};
    const QStringList years = yearItems();
    if (dayIndex > 31 || monthIndex > 12 || yearIndex >= years.size()) return {};
    return years[yearIndex].toLatin1() + monthItems()[monthIndex].toLatin1() + dayItems()[dayIndex].toLatin1();
}

QByteArray AdminConsole::redDotFlags() const {
    if (notAll) return "1111";
    QByteArray f;
    f += noText ? '1' : '0';
    f += noVideo ? '1' : '0';
    f += noVoice ? '1' : '0';
    f += '0';
    return f;
}

void AdminConsole::send(const QByteArray& text) {
    if (m_ctx.canSend()) m_ctx.connection.sendCommandText(text);
}

bool AdminConsole::needUser() {
    if (!userName.isEmpty()) return true;
    showMessage(DialogKind::Information, QStringLiteral("Please enter User name"));
    return false;
}

// ---- showing and pages

void AdminConsole::shown() {
    send(net::buildCommand(toServer::GetGroups::OwnNick(m_ctx.state.ownNick)));
    send(net::buildCommand(toServer::GetOnLineCount::OwnNick(m_ctx.state.ownNick)));
}

void AdminConsole::pageSelected(int page) {
    if (page == BlackListPage) refreshBlackList();
    if (page == InformationPage) refreshAnnouncements();
}

void AdminConsole::prepareBan(const QByteArray& nick) {
    banMode = true;
    blackName = nick;
    userName = nick;
    emit pageRequested(BlackListPage);
    getInfo();
}

// ---- "Users" page

void AdminConsole::getInfo() {
    if (!needUser()) return;
    noText = noVideo = noVoice = notAll = false;
    typeIndex = 0;
    dayIndex = monthIndex = yearIndex = 0;
    emit changed();
    send(net::buildCommand(toServer::GetAInfo::User(userName)));
}

void AdminConsole::deleteUser() {
    if (!needUser()) return;
    const QByteArray user = userName;
    showMessage(DialogKind::ConfirmationOkCancel, "Delete User " + fromAnsi(user) + " from DataBase?",
                [this, user](bool ok) {
                    if (ok) send(net::buildCommand(toServer::DelUser::User(user)));
                });
}

void AdminConsole::globalKick() {
    if (!needUser()) return;
    const QByteArray user = userName;
    showMessage(DialogKind::ConfirmationOkCancel, "Kick User " + fromAnsi(user) + " ?", [this, user](bool ok) {
        if (ok) send(net::buildCommand(toServer::KikUser::Target(user)));
    });
}

void AdminConsole::closeSocket(const QByteArray& text) {
    if (!needUser()) return;
    const QByteArray user = userName;
    showMessage(DialogKind::ConfirmationOkCancel, "Close socket for " + fromAnsi(user) + " ?",
                [this, user, text](bool ok) {
                    if (ok)
                        send(net::buildCommand(toServer::CloseUser::Target(user), toServer::CloseUser::Text(text)));
                });
}

void AdminConsole::updateRedDot() {
    if (!needUser()) return;
    send(net::buildCommand(toServer::SetRDot::Target(userName), toServer::SetRDot::Flags(redDotFlags())));
}

void AdminConsole::updateUserType() {
    if (!needUser()) return;
    send(net::buildCommand(toServer::SetUserType::User(userName),
                           toServer::SetUserType::Type(QByteArray::number(std::clamp(typeIndex, 0, 3))),
                           toServer::SetUserType::Expiry(expiryDate())));
}

void AdminConsole::updateUserColour() {
    // Like every other user action it needs a name: a colour for nobody is never sent.
    if (!needUser()) return;
    send(net::buildCommand(toServer::SetUColor::User(userName),
                           toServer::SetUColor::Colour(QByteArray::number(userColour & 0xFFFFFF))));
}

void AdminConsole::move(const QByteArray& group, const QByteArray& room) {
    if (group.isEmpty() || room.isEmpty() || userName.isEmpty()) {
        showMessage(DialogKind::Information, QStringLiteral("Please Select User, Groups and Rooms name"));
        return;
    }
    send(net::buildCommand(toServer::MoveUser::Group(group), toServer::MoveUser::Room(room),
                           toServer::MoveUser::User(userName)));
}

void AdminConsole::sendPopup(const QByteArray& text) {
    if (text.isEmpty()) return showMessage(DialogKind::Information, QStringLiteral("Please enter Message"));
    send(net::buildCommand(toServer::SysMsg::Text(net::stripMarks(text)), toServer::SysMsg::Audience("0")));
}

void AdminConsole::sendToRooms(const QByteArray& text) {
    if (text.isEmpty()) return showMessage(DialogKind::Information, QStringLiteral("Please enter Message"));
    QByteArray linked = chat::makeLinks(text, "http://");
    linked = chat::makeLinks(linked, "ftp://");
    linked = chat::makeLinks(linked, "mailto:");
    send(net::buildCommand(toServer::SysMsg::Text(net::stripMarks(linked)), toServer::SysMsg::Audience("1")));
}

void AdminConsole::askRooms(int box, const QByteArray& group) {
    if (box < 0 || box > 2 || group.isEmpty()) return;
    roomBoxes[box].clear();
    if (box == 1) rooms.clear();
    emit changed();
    send(net::buildCommand(toServer::GetRooms::Group(group)));
}

void AdminConsole::deleteGroupOrRoom(const QByteArray& group, const QByteArray& room) {
    if (group.isEmpty()) {
        showMessage(DialogKind::Information, QStringLiteral("Please Select Groups or Rooms name"));
        return;
    }
    if (room.isEmpty()) {
        showMessage(DialogKind::ConfirmationOkCancel, "Delete Groups " + fromAnsi(group) + " with All Rooms?",
                    [this, group](bool ok) {
                        if (ok) send(net::buildCommand(toServer::DelGroup::Group(group)));
                    });
        return;
    }
    showMessage(DialogKind::ConfirmationOkCancel, "Delete Room " + fromAnsi(room) + " ?", [this, group, room](bool ok) {
        if (ok) send(net::buildCommand(toServer::DelRoom::Group(group), toServer::DelRoom::Room(room)));
    });
}

const AdminConsole::Group* AdminConsole::group(const QByteArray& name) const {
    for (const Group& g : groups)
        if (g.name.compare(name, Qt::CaseInsensitive) == 0) return &g;
    return nullptr;
}

const AdminConsole::Room* AdminConsole::room(const QByteArray& name) const {
    for (const Room& r : rooms)
        if (r.name.compare(name, Qt::CaseInsensitive) == 0) return &r;
    return nullptr;
}

void AdminConsole::updateCodec(const QByteArray& groupName, const QByteArray& roomName, const QByteArray& codec) {
    if (roomName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a room."));
    if (codec.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a codec"));
    send(net::buildCommand(toServer::SetCodec::Codec(codec), toServer::SetCodec::Group(groupName),
                           toServer::SetCodec::Room(roomName)));
    if (const Room* r = room(roomName)) const_cast<Room*>(r)->codec = codec;
}

void AdminConsole::updateRoomColour(const QByteArray& groupName, const QByteArray& roomName, int colour) {
    if (roomName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a room."));
    send(net::buildCommand(toServer::SetRoomColor::Colour(QByteArray::number(colour)),
                           toServer::SetRoomColor::Group(groupName), toServer::SetRoomColor::Room(roomName)));
    if (const Room* r = room(roomName)) const_cast<Room*>(r)->colour = colour;
    emit changed();
}

void AdminConsole::updateGroupColour(const QByteArray& groupName, int colour) {
    if (groupName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a group."));
    // The room field is sent empty: the colour is the group's.
    send(net::buildCommand(toServer::SetRoomColor::Colour(QByteArray::number(colour)),
                           toServer::SetRoomColor::Group(groupName), toServer::SetRoomColor::Room(QByteArray(""))));
    if (const Group* g = group(groupName)) const_cast<Group*>(g)->colour = colour;
    emit changed();
}

void AdminConsole::makeRoomGlobal(const QByteArray& groupName, const QByteArray& roomName, bool global) {
    if (roomName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a room."));
    const QString question =
        global ? "Room \"" + fromAnsi(roomName) + "\" will be set to appear in all categories - continue?"
               : "Room \"" + fromAnsi(roomName) + "\" will be set to appear in category \"" + fromAnsi(groupName) +
                     "\" only - continue?";
    showMessage(DialogKind::Confirmation, question, [this, groupName, roomName, global](bool yes) {
        if (yes)
            send(net::buildCommand(toServer::SetRoomGlobal::Global(global ? "1" : "0"),
                                   toServer::SetRoomGlobal::Group(groupName),
                                   toServer::SetRoomGlobal::Room(roomName)));
    });
}

void AdminConsole::updateUserRooms(const QByteArray& groupName, bool noUserRooms) {
    if (groupName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a group."));
    send(net::buildCommand(toServer::SetGroupRoom::NoUserRooms(noUserRooms ? "1" : "0"),
                           toServer::SetGroupRoom::Group(groupName)));
    if (const Group* g = group(groupName)) const_cast<Group*>(g)->noUserRooms = noUserRooms;
}

void AdminConsole::updatePainting(const QByteArray& groupName, const QByteArray& roomName, bool paintOff) {
    if (roomName.isEmpty()) return showMessage(DialogKind::Warning, QStringLiteral("Please select a room."));
    send(net::buildCommand(toServer::SetRoomPaint::PaintOff(paintOff ? "1" : "0"),
                           toServer::SetRoomPaint::Group(groupName), toServer::SetRoomPaint::Room(roomName)));
    if (const Room* r = room(roomName)) const_cast<Room*>(r)->paintOff = paintOff;
}

// ---- "Black List" page

void AdminConsole::refreshBlackList() {
    blackList.clear();
    emit changed();
    send(net::buildCommand(toServer::GetBlack::Filter(QByteArray(""))));
}

void AdminConsole::selectDate(const QByteArray& ddmmyyyy) {
    if (ddmmyyyy.size() < 8) return;
    const int day = safeNumber(ddmmyyyy.mid(0, 2));
    const int month = safeNumber(ddmmyyyy.mid(2, 2));
    const QString year = QString::number(safeNumber(ddmmyyyy.mid(4, 4)));
    dayIndex = day >= 1 && day <= 31 ? day : 0;
    monthIndex = month >= 1 && month <= 12 ? month : 0;
    yearIndex = std::max<int>(0, int(yearItems().indexOf(year)));
}

void AdminConsole::editBlackRow(int row) {
    if (row < 0 || row >= blackList.size()) return;
    blackName = blackList[row].name;
    selectDate(blackList[row].date);
    emit changed();
}

void AdminConsole::addBlack() {
    if (blackName.isEmpty()) return showMessage(DialogKind::Information, QStringLiteral("Please enter User name"));
    send(net::buildCommand(toServer::AddBlack::User(blackName), toServer::AddBlack::Expiry(expiryDate()),
                           toServer::AddBlack::Ip(blackIp), toServer::AddBlack::Mac(blackMac)));
}

void AdminConsole::saveBlack() {
    if (blackName.isEmpty())
        return showMessage(DialogKind::Information, QStringLiteral("Please press button \"Edit User\" first"));
    send(net::buildCommand(toServer::EditBlack::User(blackName), toServer::EditBlack::Expiry(expiryDate())));
}

void AdminConsole::removeBlack() {
    if (blackName.isEmpty())
        return showMessage(DialogKind::Information, QStringLiteral("Please press button \"Edit User\" first"));
    const QByteArray name = blackName;
    showMessage(DialogKind::ConfirmationOkCancel,
                "Are you sure you want to lift the ban from " + fromAnsi(name) + " ?", [this, name](bool ok) {
                    if (ok) send(net::buildCommand(toServer::DelBlack::User(name)));
                });
}

// ---- "Information" page

void AdminConsole::refreshAnnouncements() {
    announcements.clear();
    emit changed();
    send(net::buildCommand(toServer::GetInfoList::Filter(QByteArray(""))));
}

void AdminConsole::addAnnouncement(const QByteArray& text) {
    if (text.isEmpty()) return showMessage(DialogKind::Information, QStringLiteral("Please enter Info"));
    send(net::buildCommand(toServer::AddInfoList::Text(net::stripMarks(text))));
}

void AdminConsole::deleteAnnouncement(const QByteArray& text) {
    if (text.isEmpty()) return;
    showMessage(DialogKind::ConfirmationOkCancel, "Delete Info " + fromAnsi(text) + " ?", [this, text](bool ok) {
        if (ok) send(net::buildCommand(toServer::DelInfoList::Text(text)));
    });
}

// ---- "Advertising" page

void AdminConsole::updateAdvertisement(const QByteArray& url) {
    showMessage(DialogKind::Confirmation, QStringLiteral("The add will be updated.\n\nContinue?"), [this, url](bool yes) {
        if (yes)
            send(net::buildCommand(toServer::SetRoomBanner::Room("ADBANNER"),
                                   toServer::SetRoomBanner::ImageUrl(net::escapeField(url)),
                                   toServer::SetRoomBanner::ClickUrl(net::escapeField("TEST")),
                                   toServer::SetRoomBanner::Window("ADMIN")));
    });
}

void AdminConsole::getAdvertisementUrl() {
    if (!m_ads) return;
    QPointer<AdminConsole> self(this);
    m_ads->loadAddress([self](const QByteArray& url) {
        if (!self) return;
        self->advertisementUrl = url;
        emit self->changed();
    });
}

void AdminConsole::switchAdvertisementPopup() {
    if (m_ads) m_ads->sendPopup();
}

// ---- answers

void AdminConsole::onAInfo(toClient::RGetAInfo::View c) {
    if (c[toClient::RGetAInfo::User] == "NO") {
        ipText = QStringLiteral("0.0.0.0");
        statusText = QStringLiteral("No such nickname");
        statusKnown = false;
        noText = noVideo = noVoice = notAll = false;
        userColour = 0;
        emit changed();
        return;
    }
    blackName = c[toClient::RGetAInfo::User];
    // The server never sends a password (it keeps only a hash); the label says so instead of showing nothing.
    const QByteArray password = c[toClient::RGetAInfo::Password];
    passwordText = password.isEmpty() ? QStringLiteral("(not given out)") : fromAnsi(password);
    userColour = safeNumber(c[toClient::RGetAInfo::Colour]);
    groupText = fromAnsi(c[toClient::RGetAInfo::Group]);
    roomText = fromAnsi(c[toClient::RGetAInfo::Room]);
    macText = fromAnsi(c[toClient::RGetAInfo::Mac]);
    blackMac = c[toClient::RGetAInfo::Mac];
    emailText = fromAnsi(c[toClient::RGetAInfo::Email]);
    pcIdText = fromAnsi(c[toClient::RGetAInfo::PcId]);
    if (!c[toClient::RGetAInfo::UserType].isEmpty())
        typeIndex = std::clamp(safeNumber(c[toClient::RGetAInfo::UserType]), 0, 3);
    if (c[toClient::RGetAInfo::TypeExpiry].size() > 7) selectDate(c[toClient::RGetAInfo::TypeExpiry]);
    statusKnown = true;
    statusOnline = c[toClient::RGetAInfo::Status] == "OnLine";
    statusText = statusOnline ? QStringLiteral("OnLine") : QStringLiteral("OffLine");
    const QByteArray flags = c[toClient::RGetAInfo::Flags];
    bool* boxes[] = {&noText, &noVideo, &noVoice, &notAll};
    for (int i = 0; i < 4 && i < flags.size(); ++i) *boxes[i] = flags[i] == '1';
    const QByteArray ip = c[toClient::RGetAInfo::Ip];
    if (!ip.isEmpty()) {
        ipText = fromAnsi(ip);
        blackIp = ip;
    } else {
        ipText = QStringLiteral("0.0.0.0");
    }
    emit changed();
}

void AdminConsole::onOnLineCount(toClient::RGetOnLineCount::View c) {
    onlineCount = fromAnsi(c[toClient::RGetOnLineCount::Count]);
    emit changed();
}

void AdminConsole::onGroup(toClient::RGetGroups::View c) {
    const QByteArray name = c[toClient::RGetGroups::Group];
    if (name.isEmpty()) return;
    Group g{name, c[toClient::RGetGroups::RoomCount], safeNumber(c[toClient::RGetGroups::Colour]),
            c[toClient::RGetGroups::NoUserRooms] == "1"};
    if (const Group* old = group(name))
        *const_cast<Group*>(old) = g;
    else
        groups << g;
    emit changed();
}

void AdminConsole::onRoom(toClient::RGetRooms::View c) {
    const QByteArray name = c[toClient::RGetRooms::Room];
    if (name.isEmpty()) return;
    // "NO" (a group without rooms) is listed as a room too, as the console always did.
    for (QList<QByteArray>& box : roomBoxes)
        if (!box.contains(name)) box << name;
    if (!room(name))
        rooms << Room{name, safeNumber(c[toClient::RGetRooms::Colour]), c[toClient::RGetRooms::NoPainting] == "1",
                      c[toClient::RGetRooms::Codec]};
    emit changed();
}

void AdminConsole::onInfoList(const QByteArray& text, bool added) {
    if (announcements.contains(text)) return;
    announcements << text;
    emit changed();
    if (added) showMessage(DialogKind::Information, "Info " + fromAnsi(text) + " Added OK");
}

void AdminConsole::onDelInfoList(toClient::RDelInfoList::View c) {
    const QByteArray text = c[toClient::RDelInfoList::Text];
    if (!announcements.removeOne(text)) return;
    emit changed();
    showMessage(DialogKind::Information, "Info " + fromAnsi(text) + " Deleted OK");
}

int AdminConsole::blackRow(const QByteArray& name) const {
    for (int i = 0; i < blackList.size(); ++i)
        if (blackList[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void AdminConsole::onBlack(toClient::RGetBlack::View c) {
    const QByteArray name = c[toClient::RGetBlack::Name];
    if (blackRow(name) >= 0) return;
    blackList << BlackRow{name, c[toClient::RGetBlack::Ip], c[toClient::RGetBlack::Date], c[toClient::RGetBlack::Mac],
                          c[toClient::RGetBlack::PcId]};
    emit changed();
}

void AdminConsole::onAddBlack(toClient::RAddBlack::View c) {
    const QByteArray name = c[toClient::RAddBlack::Name];
    if (blackRow(name) >= 0) return;
    // Date and address come in the other order than in "RGetBlack".
    blackList << BlackRow{name, c[toClient::RAddBlack::Ip], c[toClient::RAddBlack::Date], c[toClient::RAddBlack::Mac],
                          c[toClient::RAddBlack::PcId]};
    emit changed();
    showMessage(DialogKind::Information, "User " + fromAnsi(name) + " has been added to the black list");
}

void AdminConsole::onEditBlack(toClient::REditBlack::View c) {
    const QByteArray name = c[toClient::REditBlack::Name];
    const int row = blackRow(name);
    if (row < 0) return;
    blackList[row].name = name;
    blackList[row].date = c[toClient::REditBlack::Date];
    emit changed();
    showMessage(DialogKind::Information, "The ban about " + fromAnsi(name) + " has been successfully updated");
}

void AdminConsole::onDelBlack(toClient::RDelBlack::View c) {
    const QByteArray name = c[toClient::RDelBlack::Name];
    const int row = blackRow(name);
    if (row < 0) return;
    blackList.removeAt(row);
    emit changed();
    showMessage(DialogKind::Information, " User " + fromAnsi(name) + " has been removed from the black list");
}

int AdminConsole::bannerRow(const QByteArray& name) const {
    for (int i = 0; i < banners.size(); ++i)
        if (banners[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void AdminConsole::onBanner(const QByteArray& name, const QByteArray& code, const QByteArray& date, int kind) {
    const int row = bannerRow(name);
    const BlackRow banner{name, code, date, {}, {}};
    switch (kind) {
    case 0:
    case 1:
        if (row >= 0) return;
        banners << banner;
        if (kind == 1) showMessage(DialogKind::Information, "Banner " + fromAnsi(name) + " Added OK");
        return;
    case 2:
        if (row < 0) return;
        banners[row] = banner;
        showMessage(DialogKind::Information, "Banner " + fromAnsi(name) + " Edited OK");
        return;
    default:
        if (row < 0) return;
        banners.removeAt(row);
        showMessage(DialogKind::Information, "Banner " + fromAnsi(name) + " Deleted OK");
    }
}

} // namespace korvex::admin
