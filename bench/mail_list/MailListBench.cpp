/*
 * Measures receiving the list of 1,000 messages through the program's mail manager, against
 * libcurl speaking POP3 directly, and separately the cost of parsing those headers. main creates
 * the application, then prepareBox writes a user entry and a maildir full of messages into folders
 * named by environment variables for a test POP3 server. If that fails, nothing is measured and
 * the program exits with 0. The shared box holds the port and login that both account() and the
 * bare curl run use, so prepareBox must succeed before any benchmark runs.
 */
#include "mail/MailManager.h"
#include "support/Ratio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>

namespace {

// Both the TOP loop and the manager's row check depend on this count.
constexpr int kMessages = 1000;

// Filled once by prepareBox and read by account() and BM_BareCurlList; the port stays 0 until
// then.
struct Box {
    int port = 0;
    QByteArray login;
};
Box box;

bool prepareBox() {
    box.port = qEnvironmentVariableIntValue("KORVEX_MAIL_POP3_PORT");
    const QByteArray domain = qgetenv("KORVEX_MAIL_DOMAIN");
    const QString users = qEnvironmentVariable("KORVEX_MAIL_USERS");
    const QString root = qEnvironmentVariable("KORVEX_MAIL_ROOT");
    // Without a port or a domain there is no server to reach, so main skips every benchmark
    // instead of timing failed connections.
    if (box.port <= 0 || domain.isEmpty()) return false;
    // The process id keeps runs against the same server in separate users and mailboxes: pid 4242
    // with domain d gives bench4242@d.
    box.login = "bench" + QByteArray::number(QCoreApplication::applicationPid()) + '@' + domain;
    // A file named after the login in the users folder, holding that user's single login line.
    QFile pw(users + '/' + QString::fromLatin1(box.login));
    if (!pw.open(QIODevice::WriteOnly)) return false;
    pw.write(box.login + ":{PLAIN}secret1\n");
    pw.close();
    pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const auto open = QFile::Permissions(0x7777);
    const QString dir = root + '/' + QString::fromLatin1(box.login);
    // The empty entry creates the mailbox folder itself; new, cur and tmp are the maildir
    // subfolders.
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        QDir().mkpath(dir + sub);
        QFile::setPermissions(dir + sub, open);
    }
    for (int i = 0; i < kMessages; ++i) {
        QFile f(dir + "/new/" + QString::number(1700000000 + i) + ".B" + QString::number(i) + ".bench");
        if (!f.open(QIODevice::WriteOnly)) return false;
        // Each message carries the same encoded headers with its index in sender, subject and
        // Message-ID. The 1,500-byte body is what TOP n 0 leaves out.
        f.write("From: =?UTF-8?Q?J=C3=BCrgen?= <sender" + QByteArray::number(i) +
                "@example.org>\r\nTo: bench@example.org\r\nSubject: =?ISO-8859-1?Q?Message_n=B0?= " +
                QByteArray::number(i) + "\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\nMessage-ID: <" +
                QByteArray::number(i) + "@example.org>\r\n\r\n" + QByteArray(1500, 'x') + "\r\n");
        f.close();
        f.setPermissions(QFile::Permissions(0x6666));
    }
    return true;
}

// The manager is pointed at the loopback server with the box's port and login.
korvex::mail::MailAccount account() {
    korvex::mail::MailAccount a;
    a.host = "127.0.0.1";
    a.pop3Port = box.port;
    a.login = box.login;
    a.password = "secret1";
    return a;
}

// libcurl write callback: adds each chunk's size to the counter behind bytes and returns the full
// size, since returning less makes libcurl abort the transfer.
size_t sink(char*, size_t size, size_t count, void* bytes) {
    *static_cast<size_t*>(bytes) += size * count;
    return size * count;
}

// The same POP3 conversation with nothing around it: LIST, then TOP n 0 for every message, one connection.
void BM_BareCurlList(benchmark::State& state) {
    const QByteArray url = "pop3://127.0.0.1:" + QByteArray::number(box.port) + "/";
    for (auto _ : state) {
        // A fresh handle each iteration puts the login inside the timed part.
        CURL* c = curl_easy_init();
        size_t bytes = 0;
        curl_easy_setopt(c, CURLOPT_USERNAME, box.login.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, "secret1");
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sink);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &bytes);
        curl_easy_perform(c);
        // Later performs reuse the handle's open connection and ask for messages 1 to kMessages by
        // number.
        for (int n = 1; n <= kMessages; ++n) {
            const QByteArray top = "TOP " + QByteArray::number(n) + " 0";
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, top.constData());
            curl_easy_perform(c);
        }
        curl_easy_cleanup(c);
        benchmark::DoNotOptimize(bytes);
    }
}

// The e-mail manager's "Receive mail": the list and every header on the worker, parsed, rows in the model.
void BM_ManagerList(benchmark::State& state) {
    // Built once; each iteration runs one full receive on it.
    korvex::mail::MailManager manager(account);
    for (auto _ : state) {
        // Waits in the event loop, as the window does, rather than polling against the worker for the CPU.
        QEventLoop loop;
        // The connection ends with loop at the end of the iteration, so connections do not pile up
        // on the manager.
        QObject::connect(&manager, &korvex::mail::MailManager::actionFinished, &loop, &QEventLoop::quit);
        manager.receive();
        loop.exec();
        // Without this check, a receive that ended early would be timed as a fast one.
        if (manager.inbox->rowCount() != kMessages) state.SkipWithError("the list is incomplete");
    }
}

// The share of the headers' parsing in the manager's time (the worker does it between two TOP commands).
void BM_ParseHeaders(benchmark::State& state) {
    // Matches message 1 in the box, ending with the blank line.
    const QByteArray header = "From: =?UTF-8?Q?J=C3=BCrgen?= <sender1@example.org>\r\nTo: bench@example.org\r\n"
                              "Subject: =?ISO-8859-1?Q?Message_n=B0?= 1\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\n"
                              "Message-ID: <1@example.org>\r\n\r\n";
    for (auto _ : state)
        for (int i = 0; i < kMessages; ++i) benchmark::DoNotOptimize(korvex::mail::parseMail(header));
}

// Both list runs mostly wait on the network and the worker, which the main thread's CPU time would
// miss.
BENCHMARK(BM_BareCurlList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManagerList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseHeaders)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Needed before the event loops in BM_ManagerList run.
    QCoreApplication app(argc, argv);
    if (!prepareBox()) {
        std::printf("mail_list: no test mail server (bench/run starts one); nothing measured\n");
        return 0;
    }
    // The names carry the /real_time suffix that UseRealTime adds to the reported runs.
    korvex::bench::declareRatio("mail_list_vs_bare", "BM_BareCurlList/real_time", "BM_ManagerList/real_time");
    korvex::bench::declareTimeFigure("mail_parse_1000_headers", "BM_ParseHeaders", "ms");
    return korvex::bench::runWithRatios(argc, argv);
}
