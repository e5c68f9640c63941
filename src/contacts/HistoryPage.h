#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// Setup's "History" page: whether private messages and room chat are kept on this computer, for how many
// days (0: for ever; older lines go at the next start), and deleting all of it. A change is saved at once.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(session::ClientContext& ctx, QWidget* parent = nullptr);
    // Shows the options as saved.
    void load();

    QCheckBox* privateBox;
    QCheckBox* roomsBox;
    QSpinBox* keepDaysBox;
    QPushButton* deleteAllButton;

private:
    void save();
    session::ClientContext& m_ctx;
    bool m_loading = false;
};

} // namespace korvex::contacts
