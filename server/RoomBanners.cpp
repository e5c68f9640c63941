/*
 * Serves the banners shown in room windows and counts their impressions and clicks in the banners
 * table. A room may carry its own banner, and each new setting gets a fresh row so its counts
 * start apart. Rooms without one rotate through the house banners taken from the server config.
 * loadRoomBannerIds and loadHouseBanners attach row ids at load time. bannerCommand builds the
 * reply to GetBanner, and ShowBanner and ClickBanner add to the counters by id. SetRoomBanner
 * replaces a room's banner and pushes it to members, while the reserved room name sends the
 * address to the advertisement table. Picture checks for painting live here too.
 */
#include "AdvertTable.h"
#include "Log.h"
#include "Rooms.h"
#include "Server.h"
#include "Session.h"
#include "Storage.h"
#include "net/Protocol.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>

namespace korvex::server {

using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

// Compared byte for byte before any room lookup, so a request naming exactly this room never
// changes a real room's banner.
const QByteArray kAdvertRoom = "ADBANNER";
const QByteArray kWebOnlyNotice = "Banner addresses must begin with http:// or https://.";
const QByteArray kPaintOffNotice = "Painting is disabled in this room: your picture was not sent.";

// Prepares on the storage's named connection; the caller binds values in the order of the question
// marks.
QSqlQuery prepared(Storage& storage, const char* sql) {
    QSqlQuery q(QSqlDatabase::database(storage.connectionName()));
    q.prepare(QString::fromLatin1(sql));
    return q;
}

// No caller in this file catches the StorageError, so a failed statement ends the handler that ran
// it.
void run(QSqlQuery& q, const char* what) {
    if (!q.exec()) throw StorageError(std::string(what) + ": " + q.lastError().text().toStdString());
}

// Empty texts are stored as '' (the columns are NOT NULL), not as NULL.
QString sqlText(const QByteArray& b) {
    return b.isEmpty() ? QStringLiteral("") : QString::fromLatin1(b);
}

// Banner addresses end up in every member's browser: only web addresses with a host are taken.
bool isWebAddress(const QByteArray& address) {
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// "GetBanner" field 1: 1 to 9 decimal digits, anything else counts as 0.
qint64 requestNumber(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 9) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return text.toLongLong();
}

} // namespace

// Each valid house banner is looked up by the name "house:" plus its image address. The click
// address is rewritten from the config on every load, and the id read back by that name is what
// the counters use. Banners whose row cannot be found are left out of the rotation.
void RoomService::loadHouseBanners() {
    m_houseBanners.clear();
    for (const ServerConfig::HouseBanner& b : m_server.config().houseBanners) {
        if (!isWebAddress(b.imageUrl)) {
            logLine(QStringLiteral("banners: ignoring house banner %1 (not an http or https address)")
                        .arg(QString::fromLatin1(b.imageUrl)));
            continue;
        }
        const QByteArray name = "house:" + b.imageUrl;
        QSqlQuery insert = prepared(m_storage, "INSERT OR IGNORE INTO banners (name, url) VALUES (?, ?)");
        insert.addBindValue(QString::fromLatin1(name));
        insert.addBindValue(QString::fromLatin1(b.imageUrl));
        run(insert, "house banner");
        QSqlQuery update = prepared(m_storage, "UPDATE banners SET click_url = ? WHERE name = ?");
        update.addBindValue(sqlText(b.clickUrl));
        update.addBindValue(QString::fromLatin1(name));
        run(update, "house banner");
        QSqlQuery id = prepared(m_storage, "SELECT id FROM banners WHERE name = ?");
        id.addBindValue(QString::fromLatin1(name));
        run(id, "house banner");
        if (id.next()) m_houseBanners.push_back({id.value(0).toLongLong(), b.imageUrl, b.clickUrl});
    }
}

// Must run after the rooms are loaded. It takes the newest row (highest id) for each room that has
// a banner address. If there is none, it makes one, so every such room leaves with a nonzero
// bannerId.
void RoomService::loadRoomBannerIds() {
    for (auto& r : m_rooms) {
        if (r->bannerUrl.isEmpty()) continue;
        QSqlQuery q = prepared(m_storage, "SELECT id FROM banners WHERE name LIKE ? ORDER BY id DESC LIMIT 1");
        // For room 7 the pattern is "room:7:%". The colon after the id keeps it from matching rows
        // of room 70.
        q.addBindValue(QStringLiteral("room:%1:%").arg(r->id));
        run(q, "room banner id");
        r->bannerId = q.next() ? q.value(0).toLongLong() : newBannerRow(*r);
    }
}

qint64 RoomService::newBannerRow(const Room& r) {
    // Each banner a room shows gets a row of its own, so its counts are not mixed with the ones before.
    QSqlQuery q = prepared(m_storage, "INSERT INTO banners (name, date, url, click_url) VALUES (?, ?, ?, ?)");
    // The name is the room id plus a fresh 32-hex-digit UUID, so each call makes a distinct row
    // whose prefix loadRoomBannerIds searches for.
    q.addBindValue(QStringLiteral("room:%1:%2").arg(r.id).arg(QUuid::createUuid().toString(QUuid::Id128)));
    q.addBindValue(QDate::currentDate().toString(Qt::ISODate));
    q.addBindValue(sqlText(r.bannerUrl));
    q.addBindValue(sqlText(r.bannerClickUrl));
    run(q, "room banner");
    return q.lastInsertId().toLongLong();
}

// An id with no row gives a default-constructed BannerCounts.
RoomService::BannerCounts RoomService::bannerCounts(qint64 bannerId) {
    QSqlQuery q = prepared(m_storage, "SELECT impressions, clicks FROM banners WHERE id = ?");
    q.addBindValue(bannerId);
    run(q, "banner counts");
    if (!q.next()) return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

// A name that matches no room is ignored without a reply. The in-memory flag is set before the row
// is updated.
void RoomService::setPaintOff(const QByteArray& room, bool off) {
    Room* r = findRoom(room);
    if (!r) return;
    r->paintOff = off;
    QSqlQuery q = prepared(m_storage, "UPDATE rooms SET paint_off = ? WHERE id = ?");
    q.addBindValue(off ? 1 : 0);
    q.addBindValue(r->id);
    run(q, "room painting");
}

QByteArray RoomService::bannerCommand(const Room& r, const QByteArray& request, const QByteArray& window) const {
    // A room's own banner wins; rooms without one take turns through the service's banners.
    std::vector<BannerChoice> choices;
    if (!r.bannerUrl.isEmpty())
        choices.push_back({r.bannerId, r.bannerUrl, r.bannerClickUrl});
    else
        choices = m_houseBanners;
    if (choices.empty()) return {};
    // With three house banners, request "4" picks index 1 and sends Next "2", while request "2"
    // picks index 2 and wraps Next to "0". A room's own banner is the only choice, so index and
    // Next are then always 0.
    const qint64 index = requestNumber(request) % qint64(choices.size());
    const BannerChoice& b = choices[size_t(index)];
    const qint64 next = (index + 1) % qint64(choices.size());
    return net::buildCommand(
        toClient::Banner::Next(QByteArray::number(next)), toClient::Banner::ImageUrl(b.imageUrl),
        toClient::Banner::ClickUrl(b.clickUrl),
        toClient::Banner::Seconds(QByteArray::number(m_server.config().bannerRotationSeconds)),
        toClient::Banner::Window(window), toClient::Banner::BannerId(QByteArray::number(b.id)),
        toClient::Banner::Room(r.name));
}

// Only members of the room get a banner. With no banner at all, bannerCommand returns empty and
// nothing is sent.
void RoomService::onGetBanner(Session& s, const ParsedCommand& cmd) {
    Room* r = findRoom(cmd[GetBanner::Room]);
    if (!r || !r->member(&s)) return m_server.refuse(s, cmd, QStringLiteral("not in the room"));
    const QByteArray banner = bannerCommand(*r, cmd[GetBanner::Request], cmd[GetBanner::Window]);
    if (!banner.isEmpty()) m_server.send(s, banner);
}

// Serves both ShowBanner and ClickBanner and picks the field and the counter by command name. An
// id with no matching row updates nothing and sends no reply.
void RoomService::onBannerSeen(Session& s, const ParsedCommand& cmd) {
    const qint64 id = requestNumber(cmd.name == "ShowBanner" ? cmd[ShowBanner::BannerId]
                                                             : cmd[ClickBanner::BannerId]);
    if (id <= 0) return m_server.refuse(s, cmd, QStringLiteral("no banner id"));
    QSqlQuery q = prepared(m_storage, cmd.name == "ShowBanner"
                                          ? "UPDATE banners SET impressions = impressions + 1 WHERE id = ?"
                                          : "UPDATE banners SET clicks = clicks + 1 WHERE id = ?");
    q.addBindValue(id);
    run(q, "banner count");
}

void RoomService::onSetRoomBanner(Session& s, const ParsedCommand& cmd) {
    if (cmd[SetRoomBanner::Room] == kAdvertRoom) return onAdvertBanner(s, cmd);
    Room* r = findRoom(cmd[SetRoomBanner::Room]);
    if (!r) return m_server.refuse(s, cmd, QStringLiteral("no such room"));
    // Staff, or the room's owner with a paid account.
    const bool owner = (r->ownerId != 0 && r->ownerId == s.account.id) || (r->member(&s) && r->member(&s)->owner);
    if (!(s.account.type >= 2 || (owner && s.account.type >= 1)))
        return m_server.refuse(s, cmd, QStringLiteral("may not set the room's banner"));
    const QByteArray image = net::unescapeField(cmd[SetRoomBanner::ImageUrl]).trimmed();
    const QByteArray click = net::unescapeField(cmd[SetRoomBanner::ClickUrl]).trimmed();
    // Either address may be empty, which clears it. A non-empty one must be a web address. Both
    // are capped at 250 bytes after unescaping and trimming.
    if ((!image.isEmpty() && !isWebAddress(image)) || (!click.isEmpty() && !isWebAddress(click)) ||
        image.size() > 250 || click.size() > 250)
        return m_server.refuse(s, cmd, QStringLiteral("banner address refused"), kWebOnlyNotice);
    r->bannerUrl = image;
    r->bannerClickUrl = click;
    storeBanner(*r);
    // Clearing the image sets bannerId to 0, so the room falls back to the house rotation in
    // bannerCommand.
    r->bannerId = image.isEmpty() ? 0 : newBannerRow(*r);
    // Everyone in the room sees the new banner at once; the editor's window is named for its own client.
    const QByteArray forEditor = bannerCommand(*r, "0", cmd[SetRoomBanner::Window]);
    if (forEditor.isEmpty()) return;
    // The editor gets the reply with its own window only while it is in the room. The other
    // members get the same banner with an empty window.
    if (r->member(&s)) m_server.send(s, forEditor);
    m_server.fanOut(members(*r, &s), bannerCommand(*r, "0", {}));
}

// Only account type 3 may change it, and the address must be a non-empty web address. AdvertTable
// is built from the config on each call. A storage failure is logged in full, while the user gets
// only a generic TechMsg.
void RoomService::onAdvertBanner(Session& s, const ParsedCommand& cmd) {
    if (s.account.type != 3) return m_server.refuse(s, cmd, QStringLiteral("advertisement: not an administrator"));
    const QByteArray url = net::unescapeField(cmd[SetRoomBanner::ImageUrl]).trimmed();
    if (!isWebAddress(url) || url.size() > 250)
        return m_server.refuse(s, cmd, QStringLiteral("advertisement address refused"), kWebOnlyNotice);
    AdvertTable table(m_server.config());
    if (!table.configured())
        return m_server.refuse(s, cmd, QStringLiteral("advertisement table not configured"),
                               "The advertisement database is not configured on this server.");
    QString error;
    if (!table.setUrl(url, &error)) {
        logLine(QStringLiteral("advertisement table: %1").arg(error));
        return m_server.send(s, net::makeCommand("TechMsg", {"The advertisement address could not be stored."}));
    }
    m_server.send(s, net::makeCommand("TechMsg", {"The advertisement address was updated."}));
}

// Returns false once the refusal and an explanatory SysMsg have both been sent. The painting check
// comes before the size check.
bool RoomService::acceptPicture(Session& s, const Room& r, const ParsedCommand& cmd) {
    if (r.paintOff) {
        m_server.refuse(s, cmd, QStringLiteral("painting is off in the room"));
        m_server.send(s, net::makeCommand("SysMsg", {kPaintOffNotice}));
        return false;
    }
    // The limit itself is allowed. The notice rounds down to whole KB, so a limit of 100000 bytes
    // reads "97 KB".
    if (cmd[ChatMsg::Picture].size() > m_server.config().maxPictureBytes) {
        m_server.refuse(s, cmd, QStringLiteral("picture too large"));
        m_server.send(s, net::makeCommand(
                             "SysMsg", {"Your picture was not sent: it is larger than " +
                                        QByteArray::number(m_server.config().maxPictureBytes / 1024) + " KB."}));
        return false;
    }
    return true;
}

} // namespace korvex::server
