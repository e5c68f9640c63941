/*
 * Runs the POP3 and SMTP work of the mail window on two MailWorker objects: m_worker lists, reads
 * and deletes, one job at a time, and m_sender sends. Each job opens its own Pop3Session inside
 * the worker, and hands its results back through the worker's post() to update the inbox, the
 * status and the dialogs. Another client can change the mailbox, so jobs that act on a listed row
 * first list it again, fetch the UIDL ids and map the row to its current number. Each job of
 * m_worker ends with actionFinished once the worker is no longer busy.
 */
#include "mail/MailManager.h"

#include "mail/MailWorker.h"
#include "net/Clock.h"
#include "session/Dialogs.h"

#include <QMap>
#include <future>
#include <memory>

namespace korvex::mail {

using session::DialogKind;
using session::showMessage;

namespace {

// Rows reach the list in groups, so that a mailbox of a thousand messages costs the window a few dozen
// insertions rather than a thousand.
constexpr int kRowsPerPost = 25;

// The number the message with this id has now: another client may have deleted messages since the list was
// read. 0 when it is gone; the listed number when the server has no ids.
int currentNumber(const QMap<int, QByteArray>& ids, const MailRow& row) {
    // Take a row listed as number 3 with uid "a". It stays 3 if id 3 is still "a", becomes 2 if
    // "a" is now at 2, and becomes 0 if no id is "a".
    if (row.uid.isEmpty() || ids.isEmpty()) return row.number;
    if (ids.value(row.number) == row.uid) return row.number;
    for (auto it = ids.begin(); it != ids.end(); ++it)
        if (it.value() == row.uid) return it.key();
    return 0;
}

} // namespace

QString messageViewText(const MailContent& c) {
    // One line per header, CC only when set, then the body, and a blank line before the attachment
    // names.
    QStringList lines{c.from, c.to};
    if (!c.cc.isEmpty()) lines << c.cc;
    lines << c.subject << c.body;
    if (!c.attachments.isEmpty())
        lines << QString() << QStringLiteral("Attachments: ") + c.attachments.join(QStringLiteral(", "));
    return lines.join('\n');
}

MailManager::MailManager(std::function<MailAccount()> account, QObject* parent)
    : QObject(parent), inbox(new InboxModel(this)), m_worker(new MailWorker(this)), m_sender(new MailWorker(this)), m_account(std::move(account)) {
    // Only the list/read/delete worker drives busyChanged and actionFinished; sending reports
    // through sendStatus and its own callback.
    connect(m_worker, &MailWorker::busyChanged, this, [this](bool b) {
        emit busyChanged(b);
        if (!b) emit actionFinished();
    });
}

MailManager::~MailManager() = default;

bool MailManager::busy() const {
    return m_worker->busy();
}

void MailManager::setStatus(const QString& s) {
    m_status = s;
    emit statusChanged(s);
}

void MailManager::connectFailed() {
    showMessage(DialogKind::Error, QStringLiteral("Could not connect to pop server, please check your connection details"));
}

void MailManager::cancel() {
    m_worker->cancel();
}

void MailManager::receive() {
    // A second press while a job runs acts as cancel.
    if (m_worker->busy()) {
        cancel();
        return;
    }
    // The account is read before the job starts and copied into it.
    const MailAccount account = m_account();
    MailWorker* w = m_worker;
    m_worker->start([this, w, account](const std::atomic_bool& cancel) {
        Pop3Session pop(account, &cancel);
        QList<Pop3Session::Entry> entries;
        if (!pop.list(entries)) {
            // A cancelled listing ends quietly; any other failure shows the connection error.
            const bool cancelled = pop.failure() == MailFailure::Cancelled;
            w->post([this, cancelled] {
                if (!cancelled) connectFailed();
            });
            return;
        }
        QMap<int, QByteArray> ids;
        if (!entries.isEmpty() && !pop.uidl(ids) && pop.failure() != MailFailure::Transfer) {
            // Cut or cancelled right after the list (a refused UIDL alone is fine: rows then go by number).
            const bool cancelled = pop.failure() == MailFailure::Cancelled;
            w->post([this, cancelled] {
                if (!cancelled) connectFailed();
            });
            return;
        }
        const int count = int(entries.size());
        w->post([this, count] {
            // The old rows are cleared only after the new listing and its ids arrived, so a failed
            // connection leaves the previous list on screen.
            inbox->clear();
            setStatus(count > 0 ? QStringLiteral("Total Messages: ") + QString::number(count)
                                : QStringLiteral("No new messages on server"));
        });
        // Headers are parsed on a second thread while the next ones are fetched: parsing a thousand takes
        // about 30 ms, an eighth of the listing, which the server's round trips then hide. One batch is parsed
        // at a time, so rows arrive in order.
        struct Raw {
            int number;
            qint64 size;
            QByteArray header;
        };
        std::future<void> parsing;
        // ids and count are captured by value, so the parsing thread has its own copies. fetched
        // is how many headers have been read so far, e.g. 50 after the second batch of 25.
        const auto parseBatch = [this, w, ids, count](QList<Raw> raws, int fetched) {
            QList<MailRow> rows;
            rows.reserve(raws.size());
            for (const Raw& raw : raws) {
                const MailContent c = parseMail(raw.header);
                MailRow row;
                row.number = raw.number;
                row.uid = ids.value(raw.number);
                row.size = raw.size;
                row.from = c.from;
                row.fromAddress = c.fromAddress;
                row.subject = c.subject;
                row.date = listDate(c.date);
                rows.append(row);
            }
            w->post([this, rows, fetched, count] {
                inbox->append(rows);
                setStatus(QString::asprintf("Downloading Messages... %d of %d", fetched, count));
            });
        };
        QList<Raw> batch;
        for (int i = 0; i < count; ++i) {
            QByteArray header;
            // When a TOP fails, the headers already fetched are still parsed and shown before the
            // error.
            if (!pop.top(entries[i].number, header)) {
                // Waiting first keeps this partial batch after the rows of the previous one.
                if (parsing.valid()) parsing.wait();
                parseBatch(batch, i);
                const bool cancelled = pop.failure() == MailFailure::Cancelled;
                w->post([this, cancelled, count] {
                    setStatus(QStringLiteral("Total Messages ") + QString::number(count));
                    if (!cancelled) connectFailed();
                });
                return;
            }
            batch.append({entries[i].number, entries[i].size, header});
            // A batch is handed off at 25 headers or at the last message, so 60 messages give
            // batches of 25, 25 and 10.
            if (batch.size() >= kRowsPerPost || i + 1 == count) {
                if (parsing.valid()) parsing.wait();
                // std::async takes its own copy of batch, so clearing it below leaves the batch
                // being parsed untouched.
                parsing = std::async(std::launch::async, parseBatch, batch, i + 1);
                batch.clear();
            }
        }
        // Waits for the last batch, so its rows and progress are posted before the final total.
        if (parsing.valid()) parsing.wait();
        if (count > 0)
            w->post([this, count] { setStatus(QStringLiteral("Total Messages ") + QString::number(count)); });
        // Messages stay on the server: the session ends without a deletion.
    });
}

void MailManager::read(int row) {
    // An empty list gives a notice instead of starting a job.
    if (inbox->rowCount() == 0) {
        showMessage(DialogKind::Information, QStringLiteral("No Messages"));
        return;
    }
    // While a receive or another read is running, the click is ignored.
    if (row < 0 || row >= inbox->rowCount() || m_worker->busy()) return;
    m_text.clear();
    emit messageTextChanged(m_text);
    // The row is marked read and the text cleared before the download, so a failed fetch leaves
    // the view empty.
    inbox->markRead(row);
    const MailRow listed = inbox->at(row);
    const MailAccount account = m_account();
    MailWorker* w = m_worker;
    m_worker->start([this, w, account, listed](const std::atomic_bool& cancel) {
        Pop3Session pop(account, &cancel);
        QList<Pop3Session::Entry> entries;
        QMap<int, QByteArray> ids;
        if (!pop.list(entries)) return;
        // UIDL is asked only when the row has a uid to match; otherwise the listed number is used.
        if (!listed.uid.isEmpty() && !pop.uidl(ids) && pop.failure() != MailFailure::Transfer) return;
        const int number = currentNumber(ids, listed);
        QByteArray raw;
        // A message no longer on the server (number 0) or a failed RETR ends the job with nothing
        // shown.
        if (number == 0 || !pop.retr(number, raw)) return;
        const MailContent content = parseMail(raw);
        w->post([this, content, listed] {
            m_text = messageViewText(content);
            // Replies go to the parsed sender, or to the address listed in the row when parsing
            // found none.
            m_replyAddress = content.fromAddress.isEmpty() ? listed.fromAddress : content.fromAddress;
            emit messageTextChanged(m_text);
        });
    });
}

void MailManager::remove(const QList<int>& rows) {
    QList<MailRow> chosen;
    // Rows are copied here, so the job works from their numbers and uids as listed even if the
    // list changes before the answer.
    for (int r : rows)
        if (r >= 0 && r < inbox->rowCount()) chosen.append(inbox->at(r));
    if (chosen.isEmpty()) {
        showMessage(DialogKind::Warning, QStringLiteral(" Please select messages to delete"));
        return;
    }
    if (m_worker->busy()) return;
    showMessage(DialogKind::Confirmation, QStringLiteral("Are you sure you want to Delete the selected message?"),
                [this, chosen](bool yes) {
                    // Declining refreshes the list; if a job started meanwhile, receive() cancels
                    // it.
                    if (!yes || m_worker->busy()) {
                        receive();
                        return;
                    }
                    const MailAccount account = m_account();
                    MailWorker* w = m_worker;
                    m_worker->start([this, w, account, chosen](const std::atomic_bool& cancel) {
                        Pop3Session pop(account, &cancel);
                        QList<Pop3Session::Entry> entries;
                        QMap<int, QByteArray> ids;
                        bool ok = pop.list(entries);
                        // A Transfer failure on UIDL is treated as a server without ids, and the
                        // chosen rows then go by their listed numbers.
                        if (ok) ok = pop.uidl(ids) || pop.failure() == MailFailure::Transfer;
                        for (const MailRow& row : chosen) {
                            if (!ok) break;
                            // A message already gone, or whose number now names another, is left alone.
                            const int number = currentNumber(ids, row);
                            // A failed DELE clears ok, and the loop stops before the remaining
                            // rows.
                            if (number > 0) ok = pop.dele(number);
                        }
                        // QUIT commits; a failure above dropped the connection, and with it every deletion.
                        if (ok) pop.close();
                        // The refresh is queued to the event loop instead of running inside the
                        // post. The list is read again whether or not the deletion succeeded.
                        w->post([this] { QMetaObject::invokeMethod(this, [this] { receive(); }, Qt::QueuedConnection); });
                    });
                });
}

bool MailManager::sending() const {
    return m_sender->busy();
}

void MailManager::send(const OutgoingMail& mail, std::function<void(bool)> done) {
    // One send at a time; a call while sending is dropped without calling done.
    if (m_sender->busy()) return;
    const MailAccount account = m_account();
    OutgoingMail m = mail;
    // The sender is always the mailbox login, whatever the caller set.
    m.from = account.login;
    // The To and CC addresses together form the envelope recipients.
    QList<QByteArray> recipients = parseAddressList(mail.to);
    recipients += parseAddressList(mail.cc);
    emit sendStatus(QStringLiteral("Connecting to ") + QString::fromLatin1(account.host) + QStringLiteral("..."));
    MailWorker* w = m_sender;
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    m_sender->start([this, w, account, m, recipients, finish](const std::atomic_bool& cancel) {
        const QByteArray data = buildMail(m, net::Clock::currentDateTime());
        w->post([this] { emit sendStatus(QStringLiteral("Sending message...")); });
        const MailFailure f =
            recipients.isEmpty() ? MailFailure::Transfer : sendMail(account, m.from, recipients, data, &cancel);
        w->post([this, f, finish] {
            if (f == MailFailure::None) {
                emit sendStatus(QStringLiteral("Mail sent..."));
            } else {
                emit sendStatus(QString());
                // A cancelled send clears the status without an error dialog.
                if (f != MailFailure::Cancelled) showMessage(DialogKind::Error, QStringLiteral("Could not send message"));
            }
            // done runs after the status is set; ComposeWindow closes on true and enables its
            // button again on false.
            if (*finish) (*finish)(f == MailFailure::None);
        });
    });
}

} // namespace korvex::mail
