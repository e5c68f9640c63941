/*
 * Keeps the list of messages waiting on the server and converts the server's day-number dates.
 * upsertFromCommand reads the fields of an "RGetVoiceMail" reply into a ServerMessage, and upsert
 * merges it into the rows by number while keeping the client-side download state. Every change
 * that alters the rows emits changed(), which the table models react to. setLocal and firstQueued
 * let the download queue mark rows and pick the next one in list order.
 */
#include "voicemail/VoicemailList.h"

#include "net/Protocol.h"

#include <algorithm>
#include <cmath>

namespace korvex::voicemail {

namespace {
const QDateTime& dayZero() {
    // Day 0 is midnight, 30 Dec 1899, local time.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

qint32 number(const QByteArray& text, qint32 fallback = 0) {
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    // A field that is not a whole number yields the fallback, not 0, so callers can pick their own
    // meaning for unreadable text.
    return ok ? v : fallback;
}
} // namespace

QDateTime dateFromDayNumber(const QByteArray& text) {
    bool ok = false;
    double days = text.trimmed().toDouble(&ok);
    // Beyond a few thousand years a day count is not a date any program of ours wrote.
    if (!ok || !std::isfinite(days) || std::fabs(days) > 2.0e6) days = 0;
    // Example: "1.5" gives whole = 1 and 0.5 × 86400000 = 43200000 ms, so 31 Dec 1899 12:00.
    // "-0.25" floors to -1 and adds 0.75 of a day, giving 29 Dec 1899 18:00.
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    // Text that was rejected above becomes day 0 itself, a valid date rather than an invalid one.
    return QDateTime(dayZero().date().addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

QByteArray dayNumberFromDate(const QDateTime& when) {
    // Example: 31 Dec 1899 12:00 is 1 day plus 0.5, written as "1.50000000"; the fraction uses
    // milliseconds since midnight.
    if (!when.isValid()) return "0";
    const qint64 days = dayZero().date().daysTo(when.date());
    const double fraction = when.time().msecsSinceStartOfDay() / 86400000.0;
    return QByteArray::number(double(days) + fraction, 'f', 8);
}

void VoicemailList::upsert(const ServerMessage& message) {
    if (ServerMessage* row = find(message.n)) {
        const LocalStatus local = row->local;
        const bool autoOpen = row->autoOpen;
        *row = message;
        row->local = local;
        row->autoOpen = autoOpen;
    } else {
        m_rows.append(message);
    }
    emit changed();
}

bool VoicemailList::upsertFromCommand(net::toClient::RGetVoiceMail::View cmd) {
    namespace in = net::toClient::RGetVoiceMail;
    ServerMessage m;
    m.n = number(cmd[in::Number]);
    // An unreadable number parses to 0 and is rejected here, along with negative numbers.
    if (m.n <= 0) return false;
    // Sender and subject are cut to 32 and 120 bytes.
    m.sender = cmd[in::Sender].left(32);
    m.messageDate = dateFromDayNumber(cmd[in::SentDate]);
    m.subject = cmd[in::Subject].left(120);
    // Sizes default to -1 when unreadable; a negative size means the part cannot be fetched.
    m.lowSize = number(cmd[in::LowSize], -1);
    m.highSize = number(cmd[in::HighSize], -1);
    m.lengthSeconds = number(cmd[in::Length]);
    m.status = number(cmd[in::Status]);
    m.downloadDate = dateFromDayNumber(cmd[in::DownloadDate]);
    upsert(m);
    return true;
}

void VoicemailList::remove(qint32 n) {
    const int i = indexOf(n);
    // An unknown number changes nothing and emits no signal.
    if (i < 0) return;
    m_rows.removeAt(i);
    emit changed();
}

void VoicemailList::clear() {
    // Clearing an already empty list emits no signal.
    if (m_rows.isEmpty()) return;
    m_rows.clear();
    emit changed();
}

int VoicemailList::indexOf(qint32 n) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].n == n) return i;
    return -1;
}

const ServerMessage* VoicemailList::find(qint32 n) const {
    const int i = indexOf(n);
    // The pointer addresses a row inside m_rows and is valid only until rows are added, removed,
    // cleared or sorted.
    return i < 0 ? nullptr : &m_rows[i];
}

ServerMessage* VoicemailList::find(qint32 n) {
    const int i = indexOf(n);
    return i < 0 ? nullptr : &m_rows[i];
}

void VoicemailList::setLocal(qint32 n, LocalStatus status) {
    // changed() fires only when the status really differs, so repeated marking does not reset the
    // views.
    if (ServerMessage* m = find(n); m && m->local != status) {
        m->local = status;
        emit changed();
    }
}

void VoicemailList::setAutoOpen(qint32 n, bool on) {
    // Auto-open is not shown in any column, so no signal is emitted.
    if (ServerMessage* m = find(n)) m->autoOpen = on;
}

std::optional<qint32> VoicemailList::firstQueued() const {
    // The order is the current list order, so sorting the table also changes which queued message
    // downloads next.
    for (const ServerMessage& m : m_rows)
        if (m.local == LocalStatus::Queued) return m.n;
    return std::nullopt;
}

void VoicemailList::sort(Column column, bool ascending) {
    auto key = [column](const ServerMessage& a, const ServerMessage& b) {
        switch (column) {
        case Column::Sender:
            return a.sender.compare(b.sender, Qt::CaseInsensitive) < 0;
        case Column::Date:
            return a.messageDate < b.messageDate;
        case Column::Length:
            return a.lengthSeconds < b.lengthSeconds;
        case Column::Subject:
            return a.subject.compare(b.subject, Qt::CaseInsensitive) < 0;
        case Column::LowSize:
            return a.lowSize < b.lowSize;
        case Column::HighSize:
            return a.highSize < b.highSize;
        case Column::Status:
            // The Status column sorts by the local download state (None, Queued, Downloading), not
            // by the server's heard flag.
            return int(a.local) < int(b.local);
        }
        return false;
    };
    // Descending order swaps the comparator's arguments instead of reversing the result, so
    // stable_sort keeps rows with equal keys in their previous relative order in both directions.
    if (ascending)
        std::stable_sort(m_rows.begin(), m_rows.end(), key);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&key](const ServerMessage& a, const ServerMessage& b) { return key(b, a); });
    emit changed();
}

QString VoicemailList::statusText(const ServerMessage& m, const std::function<bool(qint32)>& inInbox) {
    // The local download state takes precedence; "Downloaded" is checked only when inInbox is
    // given and says yes.
    if (m.local == LocalStatus::Queued) return QStringLiteral("Queued for download");
    if (m.local == LocalStatus::Downloading) return QStringLiteral("Downloading");
    if (inInbox && inInbox(m.n)) return QStringLiteral("Downloaded");
    return m.status == 0 ? QStringLiteral("*New") : QString();
}

} // namespace korvex::voicemail
