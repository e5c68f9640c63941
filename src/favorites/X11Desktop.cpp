#include "favorites/X11Desktop.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace korvex::favorites {

namespace {

constexpr xcb_keysym_t kF12 = 0xFFC9;
constexpr xcb_keysym_t kNumLock = 0xFF7F;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
}

} // namespace

struct X11Desktop::Xcb {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeAtom = 0, nameAtom = 0, utf8 = 0;
    xcb_keycode_t f12 = 0;
    uint16_t numLock = 0;
    bool grabbed = false;
    uint32_t lastForeign = 0;

    // The keycodes that carry keysym in the current keyboard map.
    QList<xcb_keycode_t> keycodesOf(xcb_keysym_t keysym) const {
        QList<xcb_keycode_t> out;
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        if (!r) return out;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        const int per = r->keysyms_per_keycode;
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < per; ++i)
                if (syms[k * per + i] == keysym) {
                    out.append(xcb_keycode_t(setup->min_keycode + k));
                    break;
                }
        free(r);
        return out;
    }

    // The modifier bit NumLock sets (usually Mod2); 0 when no modifier carries it.
    uint16_t numLockMask() const {
        const QList<xcb_keycode_t> keys = keycodesOf(kNumLock);
        xcb_get_modifier_mapping_reply_t* r =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (!r) return 0;
        uint16_t mask = 0;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < r->keycodes_per_modifier; ++i)
                if (codes[mod * r->keycodes_per_modifier + i] &&
                    keys.contains(codes[mod * r->keycodes_per_modifier + i]))
                    mask = uint16_t(1 << mod);
        free(r);
        return mask;
    }

    // Adds property changes of the root window to what this client hears about it, keeping what Qt asked for.
    void watchRoot() {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        const uint32_t mask = (r ? r->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        free(r);
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
};

X11Desktop::X11Desktop(QObject* parent) : QObject(parent), m_x(std::make_unique<Xcb>()) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    m_x->c = x11->connection();
    m_x->root = xcb_setup_roots_iterator(xcb_get_setup(m_x->c)).data->root;
    m_x->activeAtom = internAtom(m_x->c, "_NET_ACTIVE_WINDOW");
    m_x->nameAtom = internAtom(m_x->c, "_NET_WM_NAME");
    m_x->utf8 = internAtom(m_x->c, "UTF8_STRING");
    m_x->watchRoot();
    qGuiApp->installNativeEventFilter(this);
}

X11Desktop::~X11Desktop() {
    if (!m_x->c) return;
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    if (m_x->grabbed) {
        xcb_ungrab_key(m_x->c, m_x->f12, m_x->root, XCB_MOD_MASK_ANY);
        xcb_flush(m_x->c);
    }
}

bool X11Desktop::available() const {
    return m_x->c != nullptr;
}

X11Desktop::Grab X11Desktop::grabHotKey() {
    if (!m_x->c) return Grab::Unavailable;
    if (m_x->grabbed) return Grab::Grabbed;
    const QList<xcb_keycode_t> keys = m_x->keycodesOf(kF12);
    if (keys.isEmpty()) return Grab::Unavailable;
    m_x->f12 = keys.first();
    m_x->numLock = m_x->numLockMask();
    const uint16_t lock = XCB_MOD_MASK_LOCK;
    QList<uint16_t> variants{0, lock};
    if (m_x->numLock) variants << m_x->numLock << uint16_t(m_x->numLock | lock);
    QList<xcb_void_cookie_t> cookies;
    for (uint16_t extra : variants)
        cookies << xcb_grab_key_checked(m_x->c, 1, m_x->root, uint16_t(XCB_MOD_MASK_CONTROL | extra),
                                        m_x->f12, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    for (const xcb_void_cookie_t& cookie : cookies)
        if (xcb_generic_error_t* e = xcb_request_check(m_x->c, cookie)) {
            taken = true; // BadAccess: another client grabbed the same key and modifiers
            free(e);
        }
    if (taken) {
        for (uint16_t extra : variants)
            xcb_ungrab_key(m_x->c, m_x->f12, m_x->root, uint16_t(XCB_MOD_MASK_CONTROL | extra));
        xcb_flush(m_x->c);
        return Grab::Taken;
    }
    m_x->grabbed = true;
    return Grab::Grabbed;
}

uint32_t X11Desktop::activeWindow() {
    if (!m_x->c || !m_x->activeAtom) return 0;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        m_x->c, xcb_get_property(m_x->c, 0, m_x->root, m_x->activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    uint32_t window = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        window = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    free(r);
    return window;
}

bool X11Desktop::isOurs(uint32_t window) const {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == window) return true;
    return false;
}

uint32_t X11Desktop::foreignActiveWindow() {
    const uint32_t now = activeWindow();
    if (now && !isOurs(now)) m_x->lastForeign = now;
    return m_x->lastForeign;
}

QString X11Desktop::windowTitle(uint32_t window) {
    if (!m_x->c || !window) return {};
    auto read = [&](xcb_atom_t property, xcb_atom_t type) -> QByteArray {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_x->c, xcb_get_property(m_x->c, 0, window, property, type, 0, 1024), nullptr);
        QByteArray bytes;
        if (r && r->format == 8)
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
        free(r);
        return bytes;
    };
    const QByteArray utf8 = m_x->nameAtom && m_x->utf8 ? read(m_x->nameAtom, m_x->utf8) : QByteArray();
    if (!utf8.isEmpty()) return QString::fromUtf8(utf8);
    return QString::fromLatin1(read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

bool X11Desktop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_x->c) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const uint16_t ignored = uint16_t(XCB_MOD_MASK_LOCK | m_x->numLock);
        if (m_x->grabbed && key->event == m_x->root && key->detail == m_x->f12 &&
            (key->state & ~ignored & 0xFF) == XCB_MOD_MASK_CONTROL) {
            emit hotKeyPressed();
            return true;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // Remembers the other program's window before ours takes the front, for "Add Favorite" from a menu.
        if (p->window == m_x->root && p->atom == m_x->activeAtom) foreignActiveWindow();
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace korvex::favorites
