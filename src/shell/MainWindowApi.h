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
    virtual void addContactNode(const QByteArray& group, const QByteArray& name,
                                const QByteArray& contactFlag, const QByteArray& colorText) = 0;
    virtual void deleteContactNode(const QByteArray& group, const QByteArray& name) = 0;
    virtual void repaintList() = 0;
    // Stops the scrolling information panel (before the program ends).
    virtual void deactivateInfoPanel() = 0;
};

} // namespace korvex::shell
