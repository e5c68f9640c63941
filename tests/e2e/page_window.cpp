// Another program's window for the end-to-end tests, as a browser showing a page: a window of one colour with
// the title given, whose address is on the clipboard (a browser puts it there with Ctrl+L, Ctrl+C). Runs
// until it is killed.
//   e2e_page_window TITLE ADDRESS WIDTH HEIGHT

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) return 2;
    QWidget page;
    page.setWindowTitle(QString::fromUtf8(argv[1]));
    page.setFixedSize(QString(argv[3]).toInt(), QString(argv[4]).toInt());
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    page.setPalette(palette);
    page.show();
    QApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
    return app.exec();
}
