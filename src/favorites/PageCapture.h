#pragma once

#include <QDate>
#include <QImage>
#include <QString>

namespace korvex::favorites {

class X11Desktop;

// What the hot key takes from the page the user is looking at.
struct PageCapture {
    QImage picture;      // the window's picture, a quarter of its width and height
    QString title;       // the window's title
    QString address;     // a web address from the clipboard or the selection; empty when neither holds one
    QString description; // "Added: " and today's date
};

// The web address text holds (a browser puts the page's address on the clipboard with Ctrl+L, Ctrl+C, and in
// the selection when the address bar is selected), else empty: one line with http://, https:// or "www.".
QString webAddressIn(const QString& text);
QString addedDescription(const QDate& today);
// A quarter of the width and height, as the preview and the saved picture show it.
QImage quarterOf(const QImage& picture);

// The page capture from the desktop: the picture and title of the other program's active window, the address
// from the clipboard, else from the selection. Without an X11 desktop picture and title stay empty.
PageCapture capturePage(X11Desktop* desktop);

} // namespace korvex::favorites
