#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// "Blocked Users": the block list with a button that removes the selected name.
class BlockListDialog : public QWidget {
    Q_OBJECT
public:
    BlockListDialog(session::ClientContext& ctx, QWidget* owner);
    static BlockListDialog* open(session::ClientContext& ctx, QWidget* owner);
    // Re-reads the block list.
    void refresh();
    void removeSelected();

    QListWidget* grid;
    QPushButton* removeButton;
    QPushButton* exitButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    session::ClientContext& m_ctx;
};

} // namespace korvex::contacts
