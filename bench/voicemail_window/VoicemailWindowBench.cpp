// Opening the voicemail window on an inbox of 10,000 messages: the window is made, the inbox page shown and
// painted offscreen, as a user sees it after pressing the toolbar's "Voicemail" button. Entries are read from
// the table only for the rows on screen, so the time should not grow with the inbox.
#include "InboxBuilder.h"
#include "session/ClientContext.h"
#include "support/Ratio.h"
#include "voicemail/Voicemail.h"
#include "voicemail/VoicemailModels.h"
#include "voicemail/VoicemailWindow.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace korvex;

namespace {
constexpr int kMessages = 10000;
constexpr int kSenders = 200;

struct Session {
    QTemporaryDir dir;
    std::unique_ptr<session::ClientContext> ctx;

    Session() {
        QString error;
        if (!bench::buildInbox(dir.path(), "alice", kMessages, kSenders, &error)) {
            std::fprintf(stderr, "cannot build the inbox: %s\n", qPrintable(error));
            std::exit(1);
        }
        ctx = std::make_unique<session::ClientContext>();
        ctx->settings.appDir = dir.path() + "/";
        ctx->state.ownNick = "alice";
        voicemail::voicemailSession(*ctx).openStore();
        if (!voicemail::voicemailSession(*ctx).store.isOpen()) {
            std::fprintf(stderr, "cannot open the inbox\n");
            std::exit(1);
        }
    }
};

// Ended by main while the application object still lives.
std::unique_ptr<Session>& sessionSlot() {
    static std::unique_ptr<Session> s;
    return s;
}

void BM_OpenInboxWindow(benchmark::State& state) {
    if (!sessionSlot()) sessionSlot() = std::make_unique<Session>();
    voicemail::VoicemailSession& vs = voicemail::voicemailSession(*sessionSlot()->ctx);
    for (auto _ : state) {
        auto* w = new voicemail::VoicemailWindow(vs);
        w->pages->setCurrentIndex(1);
        w->show();
        QApplication::processEvents();
        if (w->inboxModel->rowCount() != kMessages) state.SkipWithError("the inbox is not whole");
        state.PauseTiming();
        delete w;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVEX_NO_SOUND", "1");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("OpenInboxWindow10000", BM_OpenInboxWindow)->Unit(benchmark::kMillisecond);
    bench::declareTimeFigure("voicemail_open_inbox_10000", "OpenInboxWindow10000", "ms");
    const int rc = bench::runWithRatios(argc, argv);
    sessionSlot().reset();
    return rc;
}
