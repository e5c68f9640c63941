#include "shell/SettingsDialog.h"

#include "platform/AppPaths.h"
#include "session/ClientContext.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvex::shell {

using session::ClientContext;
using session::fromAnsi;
using session::toAnsi;

SettingsDialog::SettingsDialog(ClientContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    closeOnEscape(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Setup");
    langBox = new QComboBox;
    startAtLoginBox = new QCheckBox("Start with Windows");
    saveButton = new QPushButton("Save");
    closeButton = new QPushButton("Close");
    auto* page = new QWidget;
    auto* title = new QLabel("General Setup");
    title->setProperty("title", true);
    auto* form = new QFormLayout;
    form->addRow("Language:", langBox);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(title);
    pageLayout->addLayout(form);
    pageLayout->addWidget(startAtLoginBox);
    pageLayout->addStretch();
    auto* tabs = new QTabWidget;
    tabs->addTab(page, "General");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, [this] { saveProfile(); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onShown();
}

void SettingsDialog::onShown() {
    applySkin(this, m_ctx);
    langBox->clear();
    const QDir dir(platform::AppPaths::pathIn(m_ctx.settings.appDir, "Data/Lang"));
    for (const QString& f : dir.entryList({"*.txt", "*.TXT", "*.Txt"}, QDir::Files, QDir::Name))
        langBox->addItem(f.section('.', 0, 0));
    langBox->setCurrentIndex(langBox->findText(fromAnsi(m_ctx.settings.language), Qt::MatchFixedString));
    startAtLoginBox->setChecked(m_ctx.settings.startAtLogin);
}

void SettingsDialog::saveProfile() {
    if (langBox->currentIndex() >= 0) {
        m_ctx.settings.language = toAnsi(langBox->currentText());
        m_ctx.settings.saveFontConfig();
    }
    m_ctx.settings.startAtLogin = startAtLoginBox->isChecked();
    // Only the option this window shows is written: "AutoLogin" belongs to the logon window's check box.
    m_ctx.settings.writeStartAtLoginOption();
    m_ctx.settings.readStartOptions();
    close();
}

} // namespace korvex::shell
