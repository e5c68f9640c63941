#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// "Setup": the language and the start-with-desktop option.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDialog(ClientContext& ctx, QWidget* parent = nullptr);
    QComboBox* langBox;
    QCheckBox* startAtLoginBox;
    QPushButton* saveButton;
    QPushButton* closeButton;
    void onShown();
    void saveProfile();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ClientContext& m_ctx;
};

} // namespace korvex::shell
