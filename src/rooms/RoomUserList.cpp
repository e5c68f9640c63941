/*
 * Keeps a room's users as a Qt list model ordered by sortKey. Each entry owns its user data and a
 * cached key. Most changes move only the touched row, found by binary search in insertSorted or
 * resort. Lowering hands, clearing the mic and some flag changes set m_unsorted instead, and the
 * next add or resort first sorts the whole list. lookOf turns a user's flags, account type and
 * colour into the icons, caption and colour that the delegate draws. The blocked check given to
 * setBlockedCheck decides the " [blocked]" mark. Name lookups are linear scans: exact match, or
 * ignoring case where a method says so.
 */
#include "RoomUserList.h"

#include "formats/LineFile.h"
#include "net/Clock.h"
#include "net/RoomValues.h"
#include "platform/Colour.h"

#include <QTimeZone>
#include <algorithm>
#include <cstdio>

namespace korvex::rooms {

namespace {
// Stamps only order the list: UTC spares a time zone look-up per change, which a room of thousands would
// feel.
QDateTime stampNow() {
    return QDateTime::fromMSecsSinceEpoch(net::Clock::currentMs(), Qt::UTC);
}
} // namespace

namespace {

// The reversed stamp: the distance to 3000-01-01 read as a date-time counted from 1899-12-30, so that newer
// entries get smaller keys.
QDateTime reversed(const QDateTime& stamp) {
    // In UTC: the keys only order entries, and local time would cost a time zone look-up per key.
    static const QDateTime end(QDate(3000, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // msecsTo gives end minus stamp, so a later stamp gives a smaller distance and an earlier
    // result. A stamp one day before the end maps to one day after the zero point; a stamp two
    // days before maps to two days after it.
    return zero.addMSecs(stamp.msecsTo(end));
}

} // namespace

void RoomUserData::setFlags(const QByteArray& f) {
    flags = f;
    // Each flag is the single byte at its RedDot position. A flags string too short for a position
    // yields an empty flag, and since every check compares with "1", that flag counts as not set.
    textFlag = f.mid(int(net::RedDot::NoText), 1);
    videoFlag = f.mid(int(net::RedDot::NoVideo), 1);
    voiceFlag = f.mid(int(net::RedDot::NoVoice), 1);
    notAllFlag = f.mid(int(net::RedDot::NotAll), 1);
}

QByteArray stampText(const QDateTime& stamp) {
    // Three millisecond digits: with "at least two" a stamp at 99 ms would sort after one at 100 ms.
    const QDate d = stamp.date();
    const QTime t = stamp.time();
    char text[80];
    // The year is cut to four digits, so every text has 17 characters and byte order matches time
    // order. A time of 07:08:09.045 ends the text with "070809045".
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", d.year() % 10000, d.month(), d.day(),
                  t.hour(), t.minute(), t.second(), t.msec());
    return QByteArray(text);
}

QByteArray sortKey(const RoomUserData& u) {
    // "0" sorts before every other key, because the others start with a digit from 1 to 9. Hands
    // use the forward stamp, so the earliest raised comes first. The other groups use the reversed
    // stamp, so the newest comes first. The group digit always wins: any moderator key "3…"
    // follows any administrator key "2…", whatever the stamps.
    if (u.mic) return "0";
    if (u.hand) return "1" + stampText(u.stamp);
    const QByteArray rev = stampText(reversed(u.stamp));
    if (u.accountType == session::AccountType::Administrator) return "2" + rev;
    if (u.accountType == session::AccountType::Moderator) return "3" + rev;
    if (u.owner == "1") return "4" + rev;
    if (u.cam) return "5" + rev;
    return "9" + rev;
}

RoomUserLook lookOf(const RoomUserData& u, bool blocked) {
    RoomUserLook look;
    // Any of the three restrictions greys the speech bubble, not only the text restriction.
    if (u.textFlag == "1" || u.videoFlag == "1" || u.voiceFlag == "1") look.text = TextIcon::Off;
    if (u.videoFlag == "1")
        look.video = VideoIcon::Off;
    else if (u.cam)
        look.video = VideoIcon::On;
    // A voice restriction outranks the mic and the hand. A mic holder shows the Mic picture only
    // while marked as talking.
    if (u.voiceFlag == "1")
        look.voice = VoiceIcon::Off;
    else if (u.mic)
        look.voice = u.talking ? VoiceIcon::Mic : VoiceIcon::On;
    else if (u.hand)
        look.voice = VoiceIcon::Hand;

    if (!u.accountType) return look; // unknown types draw no name
    QByteArray prefix;
    switch (*u.accountType) {
    case session::AccountType::Moderator:
        look.colour = QColor(255, 117, 0);
        prefix = "@";
        break;
    case session::AccountType::Administrator:
        look.colour = QColor(255, 0, 0);
        prefix = "@";
        break;
    case session::AccountType::Paid:
        // A paid user with colour 0 is drawn blue. A normal user's value is passed on as stored.
        look.colour = u.colour > 0 ? platform::toQColor(u.colour) : QColor(0, 0, 255);
        if (u.owner == "1") prefix = "@";
        break;
    case session::AccountType::Normal:
        look.colour = platform::toQColor(u.colour);
        if (u.owner == "1") prefix = "@";
        break;
    }
    // An owner "bob" who is blocked is captioned "@bob [blocked]". Administrators and moderators
    // get "@" whether or not they own the room.
    look.caption = prefix + u.name + (blocked ? " [blocked]" : "");
    return look;
}

RoomUserList::RoomUserList(QObject* parent) : QAbstractListModel(parent) {}

void RoomUserList::setBlockedCheck(std::function<bool(const QByteArray&)> isBlocked) {
    m_isBlocked = std::move(isBlocked);
    // Every caption may change with the new check, so every row is announced as changed.
    changedAll();
}

int RoomUserList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RoomUserList::data(const QModelIndex& index, int role) const {
    // Rows past the end and invalid indexes return an empty value for every role.
    if (!index.isValid() || index.row() >= int(m_entries.size())) return {};
    const RoomUserData& u = m_entries[size_t(index.row())]->user;
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(look(index.row()).caption);
    case Qt::ForegroundRole:
        return look(index.row()).colour;
    case NameRole:
        return u.name;
    default:
        return {};
    }
}

RoomUserLook RoomUserList::look(int row) const {
    const RoomUserData& u = m_entries[size_t(row)]->user;
    // Until a check is set, no one is marked blocked.
    return lookOf(u, m_isBlocked && m_isBlocked(u.name));
}

int RoomUserList::indexOf(const QByteArray& name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->user.name == name) return int(i);
    return -1;
}

int RoomUserList::indexIgnoringCase(const QByteArray& name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->user.name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const RoomUserData* RoomUserList::find(const QByteArray& name) const {
    int i = indexOf(name);
    // The exact name is tried first, so when two names differ only in case, the exact one is
    // returned.
    if (i < 0) i = indexIgnoringCase(name);
    return i < 0 ? nullptr : &m_entries[size_t(i)]->user;
}

void RoomUserList::sortAllIfNeeded() {
    // The flag is cleared before the work, so the resort called afterwards by resort and
    // addRoomUser does not sort again.
    if (!m_unsorted) return;
    m_unsorted = false;
    emit layoutAboutToBeChanged();
    for (auto& e : m_entries)
        e->key = sortKey(e->user);
    // stable_sort keeps entries with equal keys in their current order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a->key < b->key; });
    emit layoutChanged();
}

void RoomUserList::insertSorted(Entry entry) {
    // upper_bound puts a new entry after every existing entry with an equal key.
    const auto pos = std::upper_bound(m_entries.begin(), m_entries.end(), entry->key,
                                      [](const QByteArray& key, const Entry& e) { return key < e->key; });
    const int row = int(pos - m_entries.begin());
    beginInsertRows({}, row, row);
    m_entries.insert(pos, std::move(entry));
    endInsertRows();
}

void RoomUserList::resort(int row) {
    sortAllIfNeeded();
    // The caller has changed the user's data; the key is refreshed here before the entry is
    // placed.
    Entry& entry = m_entries[size_t(row)];
    entry->key = sortKey(entry->user);
    // Where the entry belongs among the others, ignoring its own slot.
    const auto before = m_entries.begin() + row;
    const auto cmp = [](const QByteArray& key, const Entry& e) { return key < e->key; };
    int target;
    // Only the neighbours show whether the entry is out of place. The search covers only the side
    // it must move to and skips its own slot, so the range searched stays sorted. For example, if
    // row 5's new key is below row 4's, rows 0 to 4 are searched.
    if (row > 0 && entry->key < m_entries[size_t(row - 1)]->key)
        target = int(std::upper_bound(m_entries.begin(), before, entry->key, cmp) - m_entries.begin());
    else if (row + 1 < int(m_entries.size()) && m_entries[size_t(row + 1)]->key <= entry->key)
        target = int(std::upper_bound(before + 1, m_entries.end(), entry->key, cmp) - m_entries.begin());
    else
        target = row;
    // target counts positions before removal, so target row + 1 means the entry stays where it is.
    // Qt's beginMoveRows refuses a destination of row or row + 1, so those cases only repaint the
    // row.
    if (target == row || target == row + 1) {
        changed(row);
        return;
    }
    beginMoveRows({}, row, row, {}, target);
    Entry moving = std::move(entry);
    m_entries.erase(m_entries.begin() + row);
    // Moving down, the erase shifts later entries up by one, so the insert position is target − 1.
    // Moving from row 2 to target 6 leaves the entry at row 5.
    m_entries.insert(m_entries.begin() + (target > row ? target - 1 : target), std::move(moving));
    endMoveRows();
    changed(target > row ? target - 1 : target);
}

void RoomUserList::changed(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void RoomUserList::changedAll() {
    // On an empty list, index(-1) would be invalid, so nothing is emitted.
    if (!m_entries.empty()) emit dataChanged(index(0), index(int(m_entries.size()) - 1));
}

void RoomUserList::addRoomUser(const QByteArray& name, const QByteArray& owner, const QByteArray& type,
                               const QByteArray& flags, const QByteArray& hand, const QByteArray& mic,
                               const QByteArray& colour) {
    // Any pending full sort runs first, because insertSorted's binary search needs the list in key
    // order.
    sortAllIfNeeded();
    Entry e = std::make_unique<Item>();
    e->user.name = name;
    e->user.owner = owner;
    e->user.accountType = session::listedAccountType(type);
    e->user.setFlags(flags);
    e->user.hand = hand == "1";
    e->user.mic = mic == "1";
    e->user.colour = quint32(formats::safeNumber(colour));
    // A new arrival is stamped now, so it leads its group (newest first) unless it holds the mic
    // or a hand.
    e->user.stamp = stampNow();
    e->key = sortKey(e->user);
    insertSorted(std::move(e));
}

void RoomUserList::removeRoomUser(const QByteArray& name) {
    // Removal matches the exact name only. A name that differs in case is left in place.
    const int row = indexOf(name);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    m_entries.erase(m_entries.begin() + row);
    endRemoveRows();
}

bool RoomUserList::isUserListed(const QByteArray& name) const {
    return indexIgnoringCase(name) >= 0;
}

void RoomUserList::setUserColour(const QByteArray& name, const QByteArray& colour) {
    const int row = indexOf(name);
    if (row < 0) return;
    m_entries[size_t(row)]->user.colour = quint32(formats::safeNumber(colour));
    changed(row);
}

void RoomUserList::setUserFlags(const QByteArray& name, const std::optional<QByteArray>& owner,
                                const std::optional<QByteArray>& flags,
                                const std::optional<QByteArray>& type) {
    const int row = indexOf(name);
    if (row < 0) return;
    RoomUserData& u = m_entries[size_t(row)]->user;
    if (owner) u.owner = *owner;
    if (type) u.accountType = session::listedAccountType(*type);
    if (flags) u.setFlags(*flags);
    // A user who may no longer speak or show himself loses his raised hand; with other hands still up he
    // waits right after them, as the list looked before.
    if ((u.textFlag == "1" || u.videoFlag == "1" || u.voiceFlag == "1") && u.hand) {
        u.hand = false;
        m_unsorted = true;
        // The search runs after this user's hand is cleared, so lastHand is the last remaining
        // raised hand.
        int lastHand = -1;
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i]->user.hand) lastHand = int(i);
        // With hands at rows 1, 2 and 3 and the user at row 2 losing the hand, lastHand is 3 and
        // target is 4. After the erase, the user is inserted at row 3, right behind the remaining
        // hands. When lastHand is the row just above, the user is already there.
        if (lastHand >= 0 && lastHand != row - 1 && lastHand != row) {
            const int target = lastHand + 1;
            beginMoveRows({}, row, row, {}, target);
            Entry moving = std::move(m_entries[size_t(row)]);
            m_entries.erase(m_entries.begin() + row);
            m_entries.insert(m_entries.begin() + (target > row ? target - 1 : target), std::move(moving));
            endMoveRows();
        }
    }
    // Flags and type change the icons and caption, and the move may have shifted rows, so all rows
    // are repainted.
    changedAll();
}

void RoomUserList::setCamFlag(const QByteArray& name, bool on) {
    const int row = indexOf(name);
    if (row < 0) return;
    m_entries[size_t(row)]->user.cam = on;
    // The stamp is renewed, so a user who turns the camera on leads the camera group.
    m_entries[size_t(row)]->user.stamp = stampNow();
    resort(row);
}

void RoomUserList::toggleHand(const QByteArray& name) {
    const int row = indexOf(name);
    if (row < 0) return;
    RoomUserData& u = m_entries[size_t(row)]->user;
    u.stamp = stampNow();
    // Raising renews the stamp, so the user joins the end of the hand queue, which runs earliest
    // first.
    u.hand = !u.hand;
    resort(row);
}

void RoomUserList::setMicHolder(const QByteArray& name) {
    const int row = indexOf(name);
    if (row < 0) return;
    RoomUserData& u = m_entries[size_t(row)]->user;
    // Taking the mic clears the hand. sortKey then gives "0", and resort moves the user to the
    // top.
    u.hand = u.talking = false;
    u.mic = true;
    u.stamp = stampNow();
    resort(row);
}

void RoomUserList::clearMic(const QByteArray& name) {
    const int row = indexOf(name);
    if (row < 0) return;
    RoomUserData& u = m_entries[size_t(row)]->user;
    u.hand = u.mic = u.talking = false;
    u.stamp = stampNow();
    resort(row);
}

void RoomUserList::clearMicFlags() {
    for (auto& e : m_entries) {
        // Stamps are left as they are; only entries still holding the mic's key "0" need the
        // deferred full sort.
        e->user.mic = e->user.talking = false;
        // The mic holder's key was "0"; it now belongs among the others at the next sorting operation.
        if (e->key == "0") m_unsorted = true;
    }
    changedAll();
}

void RoomUserList::lowerAllHands() {
    for (auto& e : m_entries)
        if (e->user.hand) {
            e->user.hand = false;
            m_unsorted = true;
        }
    changedAll();
}

void RoomUserList::markSpeakerTalking() {
    // Only the first mic holder in row order is marked as talking.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->user.mic) {
            m_entries[i]->user.talking = true;
            changed(int(i));
            return;
        }
}

void RoomUserList::clear() {
    beginResetModel();
    m_entries.clear();
    // An empty list has nothing left to sort.
    m_unsorted = false;
    endResetModel();
}

bool RoomUserList::anyHandRaised() const {
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e->user.hand; });
}

bool RoomUserList::isHandRaised(const QByteArray& name) const {
    const int row = indexOf(name);
    return row >= 0 && m_entries[size_t(row)]->user.hand;
}

bool RoomUserList::hasMic(const QByteArray& name) const {
    const int row = indexOf(name);
    return row >= 0 && m_entries[size_t(row)]->user.mic;
}

bool RoomUserList::micHeldByOtherThan(const QByteArray& name) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        // The name is compared ignoring case here, while hasMic and isHandRaised need the exact
        // name.
        return e->user.mic && e->user.name.compare(name, Qt::CaseInsensitive) != 0;
    });
}

bool RoomUserList::micHeld() const {
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e->user.mic; });
}

bool RoomUserList::firstHandIsMine(const QByteArray& ownNick) const {
    // Returns whether the first raised hand in row order belongs to ownNick, compared exactly.
    // Raised hands always stay ahead of parked lowered ones, so this is the head of the queue.
    // Returns false when no hand is up.
    for (const auto& e : m_entries)
        if (e->user.hand) return e->user.name == ownNick;
    return false;
}

} // namespace korvex::rooms
