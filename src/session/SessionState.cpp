/*
 * Turns server text into session values: account types from digit strings, restriction flags from
 * a four-character field, and a codec table from the version reply, whose prebuffer times
 * codecBufferSize looks up by upper-cased name.
 */
#include "session/SessionState.h"

#include "formats/LineFile.h"

namespace korvex::session {

namespace {
constexpr int kDefaultBufferMs = 2500;
// Stored for a line whose text after the comma is not a number: "MP3,abc" gives {"MP3", 4096}.
constexpr int kUnreadableBufferMs = 4096;
} // namespace

std::optional<AccountType> listedAccountType(const QByteArray& text) {
    // An empty text and "0" both give Normal; "7" gives nullopt.
    if (text.isEmpty() || text == "0") return AccountType::Normal;
    if (text == "1") return AccountType::Paid;
    if (text == "2") return AccountType::Moderator;
    if (text == "3") return AccountType::Administrator;
    return std::nullopt;
}

bool Restrictions::parse(const QByteArray& flags, Restrictions& into) {
    // Returning false before any write leaves every flag of into unchanged; characters after the
    // fourth are ignored.
    if (flags.size() < 4) return false;
    into.noText = flags[0] == '1';
    into.noVideo = flags[1] == '1';
    into.noVoice = flags[2] == '1';
    into.all = flags[3] == '1';
    return true;
}

void SessionState::setSessionOnline(bool online) {
    if (m_sessionOnline == online) return;
    m_sessionOnline = online;
    emit sessionOnlineChanged(online);
}

void SessionState::loadCodecInfo(const QByteArray& text) {
    codecTable.clear();
    for (const QByteArray& line : formats::splitLines(text)) {
        const qsizetype comma = line.indexOf(',');
        if (comma < 0) {
            // A line without a comma is kept as it is, not upper-cased, with time 0.
            codecTable.append({line, 0});
            continue;
        }
        bool ok = false;
        const int ms = line.mid(comma + 1).trimmed().toInt(&ok);
        codecTable.append({line.left(comma).toUpper(), ok ? ms : kUnreadableBufferMs});
    }
}

int SessionState::codecBufferSize(const QByteArray& codec, int extraMs) const {
    int ms = kDefaultBufferMs;
    const QByteArray wanted = codec.toUpper();
    // The first matching entry wins. With {"GSM",1800}, codec "gsm" and extraMs 300 give 2100; an
    // unknown codec gives 2800.
    for (const auto& [name, time] : codecTable)
        if (name == wanted) {
            ms = time;
            break;
        }
    return ms + extraMs;
}

} // namespace korvex::session
