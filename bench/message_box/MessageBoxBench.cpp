// The message window's typing box under a long text: one key after 34,000 typed characters, a key and a
// backspace in a box holding 100 characters, and a paste of 100,000 characters. The window is shown and
// painted after every key, as the user has it. Baseline: a plain QPlainTextEdit holding the same 34,000
// characters (the box before it kept to one message's length), which lays the whole paragraph out again at
// every key.
#include "chat/SendBox.h"
#include "contacts/MessageWindow.h"
#include "session/ClientContext.h"
#include "support/Ratio.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace korvex;

namespace {

constexpr int kTypedChars = 34000;
constexpr int kPastedChars = 100000;

// Typed text with words, so that the paragraph wraps as a real one does.
QChar typedChar(int i) {
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    return words[i % words.size()];
}

void key(QWidget* target, QChar c) {
    const int code = c == ' ' ? Qt::Key_Space : Qt::Key_A + (c.toLower().unicode() - 'a');
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
}

void backspace(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// One message window for all runs: the session object and program folder it needs, shown on the screen.
struct Window {
    QTemporaryDir home;
    session::ClientContext ctx;
    contacts::MessageWindow* form;
    Window() {
        ctx.settings.appDir = home.path() + '/';
        ctx.state.ownNick = "alice";
        form = new contacts::MessageWindow(ctx, "bob", true);
        form->resize(600, 400);
        form->show();
        QApplication::processEvents();
    }
    ~Window() { delete form; }
};

// Made on first use and ended by main while the application object still lives: a window destroyed among the
// static objects, after QApplication, crashes the program at exit.
std::unique_ptr<Window>& windowSlot() {
    static std::unique_ptr<Window> w;
    return w;
}

Window& window() {
    if (!windowSlot()) windowSlot() = std::make_unique<Window>();
    return *windowSlot();
}

void BM_MessageBoxKeyAt34000(benchmark::State& state) {
    chat::SendBox* box = window().form->memo;
    box->clear();
    for (int i = 0; i < kTypedChars; ++i) {
        key(box, typedChar(i));
        QApplication::processEvents();
    }
    int i = kTypedChars;
    for (auto _ : state) {
        key(box, typedChar(i++));
        QApplication::processEvents();
    }
    if (box->used() != box->limit()) state.SkipWithError("the box does not hold one message's worth");
}

void BM_MessageBoxKeyAndBackspace(benchmark::State& state) {
    chat::SendBox* box = window().form->memo;
    box->clear();
    for (int i = 0; i < 100; ++i)
        key(box, typedChar(i));
    QApplication::processEvents();
    for (auto _ : state) {
        key(box, QChar('x'));
        QApplication::processEvents();
        backspace(box);
        QApplication::processEvents();
    }
}

void BM_MessageBoxPaste100000(benchmark::State& state) {
    chat::SendBox* box = window().form->memo;
    QString text;
    for (int i = 0; i < kPastedChars; ++i)
        text += typedChar(i);
    QApplication::clipboard()->setText(text);
    for (auto _ : state) {
        state.PauseTiming();
        box->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        box->paste();
        QApplication::processEvents();
    }
}

void BM_PlainEditKeyAt34000(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.resize(560, 100);
    edit.show();
    QString text;
    for (int i = 0; i < kTypedChars; ++i)
        text += typedChar(i);
    edit.setPlainText(text);
    edit.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    int i = kTypedChars;
    for (auto _ : state) {
        key(&edit, typedChar(i++));
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::RegisterBenchmark("MessageBoxKeyAt34000", BM_MessageBoxKeyAt34000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MessageBoxKeyAndBackspace", BM_MessageBoxKeyAndBackspace)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MessageBoxPaste100000", BM_MessageBoxPaste100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainEditKeyAt34000", BM_PlainEditKeyAt34000)
        ->Unit(benchmark::kMicrosecond);
    bench::declareRatio("message_box_key_at_34000", "PlainEditKeyAt34000", "MessageBoxKeyAt34000");
    bench::declareTimeFigure("message_box_key_at_34000", "MessageBoxKeyAt34000", "us");
    bench::declareTimeFigure("message_box_key_and_backspace", "MessageBoxKeyAndBackspace", "us");
    bench::declareTimeFigure("message_box_paste_100000", "MessageBoxPaste100000", "ms");
    bench::declareTimeFigure("plain_edit_key_at_34000", "PlainEditKeyAt34000", "us");
    const int rc = bench::runWithRatios(argc, argv);
    windowSlot().reset();
    return rc;
}
