// The conversation history: appending 100,000 lines through the batched writer against a bare SQLite loop
// inserting the same rows in one transaction (RATIO history_append = bare / ours); the 99th percentile of a
// search over 1,000,000 lines; and what opening a message window costs when it shows the last 50 stored
// lines of the conversation, over opening one without history.
#include "contacts/Contacts.h"
#include "contacts/MessageWindow.h"
#include "history/Database.h"
#include "history/History.h"
#include "history/HtmlText.h"
#include "history/Writer.h"
#include "session/ClientContext.h"
#include "support/Ratio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace korvex;

namespace {

constexpr int kAppendLines = 100'000;
constexpr int kSearchLines = 1'000'000;
constexpr int kSearches = 300;
constexpr int kVocabulary = 20'000;

// Words with a long tail: a few are in most lines, most are rare (as in chat).
QByteArray word(int n) {
    // Writes n in base 12, lowest digit first, one syllable per digit: 0 gives "ka", 12 gives
    // "kalo" and 13 gives "lolo".
    static const char* syllables[] = {"ka", "lo", "mi", "ter", "san", "po", "ru", "den", "vi", "ol", "chu", "ne"};
    QByteArray w;
    do {
        w += syllables[n % 12];
        n /= 12;
    } while (n > 0);
    return w;
}

int zipfWord(QRandomGenerator& random) {
    // Inverse of a power law over the vocabulary.
    const double u = random.generateDouble();
    // u is uniform in [0, 1), so 20000^u - 1 runs from 0 to just under 19,999, with low numbers
    // far more likely. u = 0.5 gives 141 - 1 = 140, so half of all draws are 140 or less.
    return std::min(kVocabulary - 1, int(std::pow(double(kVocabulary), u)) - 1);
}

history::Line makeLine(QRandomGenerator& random, qint64 id) {
    history::Line line;
    line.id = id;
    line.kind = history::Kind::Private;
    // There are 200 peers. The sender is the peer or alice at even odds, and only alice's lines
    // count as outgoing.
    line.conversation = "peer" + QByteArray::number(random.bounded(200));
    line.sender = random.bounded(2) ? line.conversation : QByteArray("alice");
    line.outgoing = line.sender == "alice";
    // Lines are one second apart in id order.
    line.atMs = 1'700'000'000'000LL + id * 1000;
    QByteArray text;
    const int words = 6 + int(random.bounded(10));
    for (int i = 0; i < words; ++i)
        text += (i ? " " : "") + word(zipfWord(random));
    line.html = "<font face=\"Tahoma\" color=\"#000080\" size=\"2\"><b>" + text + "</b></font>";
    return line;
}

QList<history::Line> appendRows() {
    QRandomGenerator random(42);
    QList<history::Line> lines;
    lines.reserve(kAppendLines);
    for (int i = 1; i <= kAppendLines; ++i)
        lines.append(makeLine(random, i));
    return lines;
}

// Opening a Database on the new path creates the current layout. n keeps each iteration's file
// separate, so no iteration appends to a filled file.
QString freshFile(const QTemporaryDir& dir, int n) {
    const QString path = dir.filePath(QStringLiteral("h%1.sqlite").arg(n));
    history::Database db;
    db.open(path); // the current layout, empty
    return path;
}

// The baseline: the same rows (text already reduced) inserted by one prepared statement in one transaction.
void BM_BareInsertLoop(benchmark::State& state) {
    QList<history::Line> lines = appendRows();
    // The text reduction is done before timing, so the baseline measures only the inserts.
    for (history::Line& l : lines)
        l.text = history::plainTextOfHtml(l.html);
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshFile(dir, ++n);
        history::Database db;
        db.open(path);
        state.ResumeTiming();
        db.exec("BEGIN");
        history::Statement s(db.handle(),
                             "INSERT INTO lines(id, kind, conv, grp, sender, at, outgoing, state, html, text, "
                             "pictures) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        for (const history::Line& l : lines) {
            s.reset();
            s.bind(1, l.id);
            s.bind(2, qint64(l.kind));
            s.bindName(3, l.conversation);
            s.bindName(4, l.group);
            s.bindName(5, l.sender);
            s.bind(6, l.atMs);
            s.bind(7, qint64(l.outgoing));
            s.bind(8, qint64(l.delivery));
            s.bind(9, l.html);
            s.bindText(10, l.text);
            // The pictures column is bound empty, because no picture sources are computed here.
            s.bindText(11, QString());
            if (s.step() != SQLITE_DONE) state.SkipWithError("insert failed");
        }
        db.exec("COMMIT");
    }
}

// Ours: each line reduced to text and queued as the windows do, the writer's batches, until all are written.
void BM_HistoryAppend(benchmark::State& state) {
    const QList<history::Line> lines = appendRows();
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshFile(dir, ++n);
        state.ResumeTiming();
        history::Writer writer(path);
        // Each line is taken by value, so moving it into the writer leaves the shared list intact
        // for the next iteration. Reducing html to text and pictures is part of the timed work, as
        // it is for the windows.
        for (history::Line l : lines) {
            l.text = history::plainTextOfHtml(l.html);
            l.pictures = history::pictureSources(l.html);
            writer.push(std::move(l));
        }
        // sync returns once every queued line is written, so the timing covers the writer's whole
        // backlog.
        writer.sync();
        if (writer.failedBatches() > 0) state.SkipWithError("a batch failed");
    }
}

// The 1,000,000-line file is written once for the run and searched by every repetition.
QString searchFile() {
    // Both statics are initialised on the first call only, so the million lines are written once
    // and the directory lasts until the program ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = freshFile(dir, 0);
        history::Writer writer(file);
        QRandomGenerator random(7);
        for (int i = 1; i <= kSearchLines; ++i) {
            history::Line l = makeLine(random, i);
            l.text = history::plainTextOfHtml(l.html);
            writer.push(std::move(l));
        }
        return file;
    }();
    return path;
}

void BM_Search(benchmark::State& state) {
    history::Database db;
    db.open(searchFile());
    QRandomGenerator random(99);
    for (auto _ : state) {
        QList<double> ms;
        for (int i = 0; i < kSearches; ++i) {
            // One or two words, common or rare, some typed only in part.
            QString typed = QString::fromLatin1(word(zipfWord(random)));
            // About a third of queries gain a second word. A quarter of queries longer than three
            // characters lose their last letter: "kalo" becomes "kal", while "ka" is never cut.
            if (random.bounded(3) == 0) typed += u' ' + QString::fromLatin1(word(zipfWord(random)));
            if (random.bounded(4) == 0 && typed.size() > 3) typed.chop(1);
            QStringList terms;
            // Each word is quoted and followed by *, and the words are joined by spaces, so a
            // partly typed word is sent as a prefix.
            for (const QString& w : typed.split(u' '))
                terms << u'"' + w + QStringLiteral("\"*");
            QElapsedTimer t;
            t.start();
            const auto found = db.search(terms.join(u' '), history::History::kSearchLimit);
            ms << t.nsecsElapsed() / 1e6;
            benchmark::DoNotOptimize(found.size());
        }
        std::sort(ms.begin(), ms.end());
        // The index int(300 × 0.99) - 1 lands near the fourth-slowest of the 300 sorted times,
        // which is reported as the 99th percentile.
        state.counters["p99_ms"] = ms[int(ms.size() * 0.99) - 1];
    }
}

void BM_OpenWindowExtra(benchmark::State& state) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Data"));
    session::ClientContext ctx;
    // The trailing slash matters because paths are formed by appending names such as "Data"
    // directly to appDir.
    ctx.settings.appDir = dir.path() + "/";
    ctx.state.ownNick = "alice";
    contacts::registerContactsHandlers(ctx);
    history::History& h = history::History::of(ctx);
    h.openAccount("alice");
    // The conversation with bob gets 1,000 private lines with alternating senders. sync makes sure
    // they are stored before any window is opened.
    for (int i = 0; i < 1000; ++i)
        h.recordPrivate("bob", i % 2 ? "bob" : "alice",
                        "<font color=\"#000080\"><b>line " + QByteArray::number(i) + " of the talk</b></font>",
                        i % 2 == 0);
    h.sync();
    double with = 0, without = 0;
    auto open = [&](const QByteArray& peer) {
        QElapsedTimer t;
        t.start();
        auto* f = new contacts::MessageWindow(ctx, peer, true);
        f->show();
        // Processing events lets the work queued by show run inside the measured span.
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        if (peer == "bob" && f->view == nullptr) state.SkipWithError("no view");
        delete f;
        return ms;
    };
    for (auto _ : state) {
        with += open("bob");
        // carol has no stored lines, so her window is the no-history baseline, and both windows
        // are opened in every iteration.
        without += open("carol");
    }
    // This is the average extra per opening: 60 ms against 40 ms over 20 iterations gives 1 ms.
    state.counters["extra_ms"] = (with - without) / double(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("BareInsertLoop", BM_BareInsertLoop)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HistoryAppend", BM_HistoryAppend)->Unit(benchmark::kMillisecond);
    // Search runs once because its one iteration already times 300 queries and sets p99_ms.
    // "Search/iterations:1" is the name the library gives a fixed iteration count, and the figure
    // must match it.
    benchmark::RegisterBenchmark("Search", BM_Search)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("OpenWindowExtra", BM_OpenWindowExtra)->Unit(benchmark::kMillisecond)->Iterations(20);
    korvex::bench::declareRatio("history_append", "BareInsertLoop", "HistoryAppend");
    korvex::bench::declareFigure("history_search_p99", "Search/iterations:1", "p99_ms", "ms");
    korvex::bench::declareFigure("history_open_window", "OpenWindowExtra/iterations:20", "extra_ms", "ms");
    return korvex::bench::runWithRatios(argc, argv);
}
