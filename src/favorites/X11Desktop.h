#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace korvex::favorites {

// The X11 desktop through XCB, on the connection Qt's xcb platform already has: a key combination grabbed on
// the root window for the whole desktop, and the windows of other programs (which one is active, its title).
// Only on the xcb platform: elsewhere (Wayland, offscreen) available() is false and nothing is done.
class X11Desktop : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11Desktop(QObject* parent = nullptr);
    ~X11Desktop() override;
    bool available() const;

    enum class Grab { Grabbed, Taken, Unavailable };
    // Ctrl+F12 grabbed on the root window, also with NumLock and CapsLock on (X matches modifiers exactly).
    // Taken when another program holds the combination already.
    Grab grabHotKey();

    // The window of another program that is active now, else the last one that was active before one of ours
    // came to the front; 0 when there is none.
    uint32_t foreignActiveWindow();
    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    QString windowTitle(uint32_t window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void hotKeyPressed();

private:
    struct Xcb;
    uint32_t activeWindow();
    bool isOurs(uint32_t window) const;
    std::unique_ptr<Xcb> m_x;
};

} // namespace korvex::favorites
