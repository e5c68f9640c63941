#pragma once

#include "shell/MainWindowApi.h"

#include <QWidget>

class QAction;
class QListWidget;
class QMenuBar;

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// The main window used until the contact list layer registers its own: the caption, the online names and the
// "Exit" and "Setup" entries.
class MainShell : public QWidget, public MainWindowApi {
    Q_OBJECT
public:
    explicit MainShell(ClientContext& ctx, QWidget* parent = nullptr);
    ~MainShell() override;
    QWidget* widget() override { return this; }
    void setAdminsPackVisible(bool visible) override;
    void restartPresence(const QByteArray& listedName, const QByteArray& country,
                         const QByteArray& colourText) override;
    void repaintList() override;
    void deactivateInfoPanel() override {}

    QListWidget* list;
    QAction* adminsPack;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ClientContext& m_ctx;
};

} // namespace korvex::shell
