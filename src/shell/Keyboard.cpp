/*
 * Keyboard helpers for windows and item views. Two of them add window-wide shortcuts that are
 * children of the window, so they go away with it. The third works out where a context menu opened
 * from the keyboard appears.
 */
#include "shell/Keyboard.h"

#include <QAbstractItemView>
#include <QShortcut>

namespace korvex::shell {

QShortcut* closeOnEscape(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // WindowShortcut: the key works anywhere inside this window and in no other window.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    return shortcut;
}

QShortcut* closeOnCtrlW(QWidget* window, std::function<void()> close) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [close = std::move(close)] { close(); });
    return shortcut;
}

QPoint menuPlaceOfRow(const QAbstractItemView* view, const QModelIndex& index) {
    const QRect row = view->visualRect(index);
    // x is indented by the row's height from its left edge. A row at left 0, bottom 39 and height
    // 20 gives (20, 39) in viewport coordinates. An invalid rect (no row) gives the viewport's
    // corner.
    const QPoint local = row.isValid() ? QPoint(row.left() + row.height(), row.bottom()) : QPoint(0, 0);
    return view->viewport()->mapToGlobal(local);
}

} // namespace korvex::shell
