#pragma once

#include <QByteArray>

class QWidget;

namespace korvex::shell {

// What the shell asks of the main window. The contact list layer provides the real window through
// Shell::mainWindowFactory; until then the shell's own MainShell serves.
class MainWindowApi {
public:
    virtual ~MainWindowApi() = default;
    virtual QWidget* widget() = 0;
    virtual void setAdminsPackVisible(bool visible) = 0;
    // The logon is answered: the lists start afresh from what the server sends now (after a lost connection
    // everybody seen before goes); the own user stays, shown online under the name the server lists.
    virtual void restartPresence(const QByteArray& listedName, const QByteArray& country,
                                 const QByteArray& colourText) = 0;
    virtual void repaintList() = 0;
    // Stops the scrolling information panel (before the program ends).
    virtual void deactivateInfoPanel() = 0;
};

} // namespace korvex::shell
