// Finding one sender's messages in an inbox of 10,000 messages from 200 senders: through the "SENDER2.NDX"
// index (a seek, then that sender's entries only) against a linear scan of the same table that compares every
// record's sender and sorts the matches newest number first (the same answer). Both run in the same program
// on the same files; RATIO voicemail_index_lookup = scan time / index time.
#include "InboxBuilder.h"
#include "formats/Dbf.h"
#include "support/Ratio.h"
#include "voicemail/VoicemailStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kMessages = 10000;
constexpr int kSenders = 200;

struct Inbox {
    QTemporaryDir dir;
    korvex::voicemail::VoicemailStore store;
    korvex::formats::DbfTable table; // the same inbox table, for the scan

    Inbox() {
        QString error;
        if (!korvex::bench::buildInbox(dir.path(), "alice", kMessages, kSenders, &error) ||
            !store.open(dir.path(), "alice", &error)) {
            std::fprintf(stderr, "cannot build the inbox: %s\n", qPrintable(error));
            std::exit(1);
        }
        table.open(QDir(store.userFolder()).filePath("inbox.dbf"));
    }
};

Inbox& inbox() {
    static Inbox the;
    return the;
}

// The baseline: every live record's sender compared ignoring case, the matches sorted newest number first.
QList<int> scanForSender(korvex::formats::DbfTable& table, const QByteArray& sender) {
    QList<std::pair<qint64, int>> found;
    for (table.first(); !table.eof(); table.next()) {
        if (table.isDeleted() || table.fieldValue("Sender").compare(sender, Qt::CaseInsensitive) != 0)
            continue;
        found.append({table.intValue("N").value_or(0), table.recNo() + 1});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<int> out;
    for (const auto& f : found)
        out.append(f.second);
    return out;
}

void checkSameAnswer() {
    for (int s = 0; s < kSenders; s += 37) {
        const QByteArray sender = korvex::bench::inboxSenderOf(s, kSenders);
        const QList<int> byIndex = inbox().store.inboxBySender(sender);
        if (byIndex != scanForSender(inbox().table, sender) || byIndex.size() != kMessages / kSenders) {
            std::fprintf(stderr, "index and scan disagree for %s\n", sender.constData());
            std::exit(1);
        }
    }
}

void BM_SenderByScan(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        auto found = scanForSender(inbox().table, korvex::bench::inboxSenderOf(++n, kSenders).toUpper());
        benchmark::DoNotOptimize(found);
    }
}

void BM_SenderByIndex(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        auto found = inbox().store.inboxBySender(korvex::bench::inboxSenderOf(++n, kSenders).toUpper());
        benchmark::DoNotOptimize(found);
    }
}
} // namespace

BENCHMARK(BM_SenderByScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SenderByIndex)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    checkSameAnswer();
    korvex::bench::declareRatio("voicemail_index_lookup", "BM_SenderByScan", "BM_SenderByIndex");
    return korvex::bench::runWithRatios(argc, argv);
}
