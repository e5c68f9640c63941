// An administrator's view of a busy service: 5,000 "OnLine" commands dispatched into the main window (tables,
// tree model and view), against appending 5,000 rows to a plain QStandardItemModel; and one repaint of the
// tree holding 5,000 users.
#include "contacts/ContactList.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "net/Command.h"
#include "session/ClientContext.h"
#include "support/Ratio.h"

#include <QApplication>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>

using namespace korvex;

namespace {

constexpr int kUsers = 5000;

// Builds each command as text with makeCommand and parses it back with nextCommand, so the timed
// loops get ready ParsedCommand values and parsing stays out of the measurement. Each nick from
// user0 to user4999 is distinct.
QList<net::ParsedCommand> onlineCommands() {
    QList<net::ParsedCommand> list;
    for (int i = 0; i < kUsers; ++i) {
        net::ParsedCommand c;
        QByteArray text = net::makeCommand("OnLine", {"user" + QByteArray::number(i), "276", "M", "30", "",
                                                      "", "", "", QByteArray::number(i * 97)});
        net::nextCommand(text, c);
        list.append(c);
    }
    return list;
}

void BM_DispatchOnLine(benchmark::State& state) {
    session::ClientContext ctx;
    contacts::registerContactsHandlers(ctx);
    ctx.state.ownNick = "admin";
    const QList<net::ParsedCommand> commands = onlineCommands();
    for (auto _ : state) {
        // Everything up to ResumeTiming is set-up: a fresh window with its groups built and
        // expanded, and the online table emptied. Each timed pass therefore adds 5,000 new users
        // instead of meeting ones already listed.
        state.PauseTiming();
        auto* main = new contacts::ContactListWindow(ctx);
        main->tree->buildGroups();
        main->userListView->expandAll();
        contacts::ContactList::of(ctx).onlineUsers.clear();
        state.ResumeTiming();
        for (const net::ParsedCommand& c : commands)
            ctx.connection.dispatcher.dispatch(c);
        state.PauseTiming();
        // A count other than kUsers means some commands did not become rows, which would make the
        // time meaningless.
        if (main->tree->userCount(contacts::ContactGroup::Online) != kUsers)
            state.SkipWithError("users missing");
        delete main;
        state.ResumeTiming();
    }
}

void BM_StandardModelAppend(benchmark::State& state) {
    QList<QByteArray> names;
    for (int i = 0; i < kUsers; ++i)
        names.append("user" + QByteArray::number(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto* model = new QStandardItemModel;
        QTreeView view;
        view.setModel(model);
        auto* header = new QStandardItem(" Online ");
        model->appendRow(header);
        // The header is expanded before the timed appends, matching the expanded tree in the
        // dispatch benchmark.
        view.expandAll();
        state.ResumeTiming();
        for (const QByteArray& n : names)
            header->appendRow(new QStandardItem(QString::fromLatin1(n)));
        state.PauseTiming();
        delete model;
        state.ResumeTiming();
    }
}

void BM_RepaintTree(benchmark::State& state) {
    session::ClientContext ctx;
    contacts::registerContactsHandlers(ctx);
    ctx.state.ownNick = "admin";
    auto* main = new contacts::ContactListWindow(ctx);
    main->resize(243, 450);
    main->tree->buildGroups();
    main->userListView->expandAll();
    for (const net::ParsedCommand& c : onlineCommands())
        ctx.connection.dispatcher.dispatch(c);
    // render paints the viewport into an off-screen pixmap of its own size on each iteration, so
    // only the drawing of the tree holding 5,000 users is timed.
    QPixmap target(main->userListView->viewport()->size());
    for (auto _ : state)
        main->userListView->viewport()->render(&target);
    delete main;
}

} // namespace

int main(int argc, char** argv) {
    // Qt uses the offscreen platform unless the caller chose one, so no display is needed. A
    // qtArgc of 1 hands Qt only the program name and leaves the benchmark flags to runWithRatios.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("DispatchOnLine", BM_DispatchOnLine)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StandardModelAppend", BM_StandardModelAppend)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RepaintTree", BM_RepaintTree)->Unit(benchmark::kMicrosecond);
    // The ratio puts the plain model's time over the dispatch time.
    korvex::bench::declareRatio("contacts_online", "StandardModelAppend", "DispatchOnLine");
    return korvex::bench::runWithRatios(argc, argv);
}
