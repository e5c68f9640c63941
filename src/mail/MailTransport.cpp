/*
 * Talks to mail servers through libcurl: a POP3 session that keeps one handle and connection
 * across commands, and a one-shot SMTP send. Both get the same setup from commonOptions:
 * credentials, TLS policy, a connect timeout, stall detection, and a progress callback that aborts
 * when the caller's atomic cancel flag is set. Pop3Session::perform is the single path for every
 * POP3 command. It creates the handle lazily, detects a silent reconnect, maps libcurl codes to
 * MailFailure, and closes the session on any failure so the next command starts a fresh
 * connection. The LIST and UIDL replies are parsed from the raw multi-line text.
 */
#include "mail/MailTransport.h"

#include <QHostAddress>
#include <curl/curl.h>
#include <mutex>

namespace korvex::mail {

namespace {

// A server that sends nothing for this long is taken as gone (a cut connection that never said so).
constexpr long kStallSeconds = 30;
constexpr long kConnectSeconds = 15;

void initCurl() {
    static std::once_flag once;
    // curl_global_init must not run concurrently, so call_once runs it exactly once per process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full byte count lets the transfer go on; any smaller value would make libcurl
// abort it.
size_t appendTo(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// libcurl polls this during transfers; returning 1 aborts with CURLE_ABORTED_BY_CALLBACK, which
// failureOf maps to Cancelled. A null flag never cancels.
int progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic_bool*>(flag);
    return cancel && cancel->load() ? 1 : 0;
}

QByteArray baseUrl(const char* plain, const char* tls, const MailAccount& a, int port) {
    QByteArray host = a.host;
    if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']'; // IPv6 literal
    return QByteArray(a.implicitTls ? tls : plain) + "://" + host + ':' + QByteArray::number(port);
}

void commonOptions(CURL* c, const MailAccount& a, const std::atomic_bool* cancel) {
    curl_easy_setopt(c, CURLOPT_USERNAME, a.login.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, a.password.constData());
    // Implicit TLS already encrypts from the start; otherwise STARTTLS is required, except towards
    // loopback hosts, where it is only tried.
    if (!a.implicitTls) curl_easy_setopt(c, CURLOPT_USE_SSL, a.tlsRequired() ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // A transfer under 1 byte per second for kStallSeconds aborts as a timeout, which failureOf
    // counts as Connect.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Timeouts must not rely on signals, since transfers run on a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool*>(cancel));
}

// Timeouts, including stalls, count as Connect; every unlisted code is a Transfer failure.
MailFailure failureOf(CURLcode rc) {
    switch (rc) {
    case CURLE_OK:
        return MailFailure::None;
    case CURLE_ABORTED_BY_CALLBACK:
        return MailFailure::Cancelled;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_OPERATION_TIMEDOUT:
        return MailFailure::Connect;
    default:
        return MailFailure::Transfer;
    }
}

} // namespace

bool MailAccount::tlsRequired() const {
    // "localhost" by name or a loopback IP literal needs no TLS; any other name, or any other
    // address, requires it.
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return false;
    const QHostAddress address(QString::fromLatin1(host));
    return address.isNull() || !address.isLoopback();
}

Pop3Session::Pop3Session(const MailAccount& account, const std::atomic_bool* cancel)
    : m_account(account), m_cancel(cancel) {
    initCurl();
}

Pop3Session::~Pop3Session() {
    close();
}

void Pop3Session::close() {
    // Resetting m_connected makes the next successful perform count as the start of a new session.
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl)); // sends QUIT on a live connection
    m_curl = nullptr;
    m_connected = false;
}

// The POP3 command comes from the URL and request: an empty path and command send LIST, a number
// as path sends RETR, and any other command goes as a custom request. NOBODY marks single-line
// replies such as DELE's.
bool Pop3Session::perform(const QByteArray& path, const QByteArray& command, bool multiLine, QByteArray* out) {
    if (!m_curl) {
        m_curl = curl_easy_init();
        if (!m_curl) {
            m_failure = MailFailure::Connect;
            m_error = QStringLiteral("libcurl could not start");
            return false;
        }
        commonOptions(static_cast<CURL*>(m_curl), m_account, m_cancel);
    }
    CURL* c = static_cast<CURL*>(m_curl);
    const QByteArray url = baseUrl("pop3", "pop3s", m_account, m_account.pop3Port) + '/' + path;
    QByteArray sink;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    curl_easy_setopt(c, CURLOPT_NOBODY, multiLine ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendTo);
    // Output nobody asked for is collected in a local buffer and thrown away.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out ? out : &sink);
    CURLcode rc = curl_easy_perform(c);
    long connects = 0;
    // CURLINFO_NUM_CONNECTS counts connections this transfer opened; any after the session was
    // open means a reconnect, turned into a receive error so it fails as Transfer.
    if (rc == CURLE_OK && m_connected && curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK &&
        connects > 0) {
        // libcurl quietly opened a new connection: the session it continued was lost, and with it the
        // deletions so far; a listing would mix two states of the mailbox.
        rc = CURLE_RECV_ERROR;
    }
    if (rc == CURLE_OK) {
        m_connected = true;
        return true;
    }
    m_failure = failureOf(rc);
    // Any failure before the session was open is a failure to connect (refused, unknown host, wrong password).
    if (!m_connected && m_failure == MailFailure::Transfer) m_failure = MailFailure::Connect;
    m_error = QString::fromUtf8(curl_easy_strerror(rc));
    // The connection is in an unknown state: nothing more goes over it, and nothing is committed by a QUIT
    // on it either (libcurl closes a failed connection without one).
    close();
    return false;
}

bool Pop3Session::list(QList<Entry>& out) {
    out.clear();
    QByteArray text;
    if (!perform({}, {}, true, &text)) return false;
    // Lines that do not start with a positive message number and a non-negative size, such as the
    // final ".", are skipped; "1 2048" gives entry {1, 2048}.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() < 2) continue;
        bool okN = false, okS = false;
        const int n = f[0].toInt(&okN);
        const qint64 size = f[1].toLongLong(&okS);
        if (okN && okS && n > 0 && size >= 0) out.append({n, size});
    }
    return true;
}

bool Pop3Session::uidl(QMap<int, QByteArray>& out) {
    out.clear();
    QByteArray text;
    if (!perform({}, "UIDL", true, &text)) return false;
    // A line "1 abc123" maps message 1 to "abc123"; for a repeated number the later line wins.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        bool ok = false;
        const int n = f.size() >= 2 ? f[0].toInt(&ok) : 0;
        if (ok && n > 0) out.insert(n, f[1]);
    }
    return true;
}

bool Pop3Session::top(int number, QByteArray& header) {
    header.clear();
    // "0" asks for the header without any body lines, so the reply is still multi-line.
    return perform({}, "TOP " + QByteArray::number(number) + " 0", true, &header);
}

bool Pop3Session::retr(int number, QByteArray& message) {
    message.clear();
    return perform(QByteArray::number(number), {}, true, &message);
}

bool Pop3Session::dele(int number) {
    // Per POP3, deletions are applied only by a QUIT at the end of the session; close sends it
    // only for a connection that did not fail.
    return perform({}, "DELE " + QByteArray::number(number), false, nullptr);
}

namespace {

// Read cursor over the message bytes for the upload callback.
struct Upload {
    const QByteArray* data;
    qsizetype at = 0;
};

size_t readFrom(char* buffer, size_t size, size_t count, void* source) {
    auto* u = static_cast<Upload*>(source);
    // Copies at most the buffer size from the cursor; returning 0 ends the upload. A 10000-byte
    // message with 4096-byte buffers goes as 4096, 4096, 1808, then 0.
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size * count), u->data->size() - u->at);
    memcpy(buffer, u->data->constData() + u->at, static_cast<size_t>(n));
    u->at += n;
    return static_cast<size_t>(n);
}

} // namespace

// The envelope sender and recipients given here are separate from the message's own headers. Each
// call opens and closes its own connection. If the handle cannot be created, Connect is returned
// and error is left unchanged; otherwise error receives libcurl's text for the result code,
// success included.
MailFailure sendMail(const MailAccount& account, const QByteArray& sender, const QList<QByteArray>& recipients,
                     const QByteArray& message, const std::atomic_bool* cancel, QString* error) {
    initCurl();
    CURL* c = curl_easy_init();
    if (!c) return MailFailure::Connect;
    commonOptions(c, account, cancel);
    const QByteArray url = baseUrl("smtp", "smtps", account, account.smtpPort);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    const QByteArray from = '<' + sender + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    QList<QByteArray> kept;
    for (const QByteArray& r : recipients) {
        kept.append('<' + r + '>');
        rcpt = curl_slist_append(rcpt, kept.last().constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    Upload upload{&message};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readFrom);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // The exact size is given in advance, so libcurl knows the whole upload length.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    if (error) *error = QString::fromUtf8(curl_easy_strerror(rc));
    return failureOf(rc);
}

} // namespace korvex::mail
