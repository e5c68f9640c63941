#pragma once

#include <QPoint>
#include <functional>

class QAbstractItemView;
class QModelIndex;
class QShortcut;
class QWidget;

namespace korvex::shell {

// Esc closes the window (a dialog: what the user expects of every dialog but the logon window).
QShortcut* closeOnEscape(QWidget* window);
// Ctrl+W runs close (a message or room window: closing it the way its own "Exit" does).
QShortcut* closeOnCtrlW(QWidget* window, std::function<void()> close);
// Where a context menu opened from the keyboard goes: below the row, in global coordinates (the view's corner
// when there is no row).
QPoint menuPlaceOfRow(const QAbstractItemView* view, const QModelIndex& index);

} // namespace korvex::shell
