/*
 * Lets the user choose the language from the files in Data/Lang and set the start-with-Windows
 * option. The list is refilled at every show from the folder and the data module's current values.
 * Saving writes the language through the font configuration and the start option, re-reads the
 * start options, then closes.
 */
#include "session/TSetupForm.h"

#include "platform/AppPaths.h"
#include "session/Skin.h"
#include "session/TDM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvex::session {

TSetupForm::TSetupForm(TDM& dm, QWidget* parent) : QWidget(parent), m_dm(dm) {
    // Deletes itself on close, so each opening builds a fresh window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Setup");
    LangBox = new QComboBox;
    cbStartWin = new QCheckBox("Start with Windows");
    SaveBut = new QPushButton("Save");
    CloseBut = new QPushButton("Close");
    auto* page = new QWidget;
    auto* title = new QLabel("General Setup");
    title->setProperty("title", true);
    auto* form = new QFormLayout;
    form->addRow("Language:", LangBox);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(title);
    pageLayout->addLayout(form);
    pageLayout->addWidget(cbStartWin);
    pageLayout->addStretch();
    auto* tabs = new QTabWidget;
    tabs->addTab(page, "General");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBut);
    buttons->addWidget(CloseBut);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    connect(SaveBut, &QPushButton::clicked, this, [this] { SaveButClick(); });
    connect(CloseBut, &QPushButton::clicked, this, &QWidget::close);
}

void TSetupForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TSetupForm::FormShow() {
    ApplySkin(this, m_dm);
    LangBox->clear();
    const QDir dir(platform::AppPaths::PathIn(m_dm.AppDir, "Data/Lang"));
    // Three spellings of the extension are listed. Each entry is the name before its first dot, so
    // "English.txt" becomes "English".
    for (const QString& f : dir.entryList({"*.txt", "*.TXT", "*.Txt"}, QDir::Files, QDir::Name))
        LangBox->addItem(f.section('.', 0, 0));
    // MatchFixedString compares without case, so a stored "english" selects "English"; if nothing
    // matches, the index becomes -1.
    LangBox->setCurrentIndex(LangBox->findText(FromAnsi(m_dm.Language), Qt::MatchFixedString));
    cbStartWin->setChecked(m_dm.StartWithWindows);
}

void TSetupForm::SaveButClick() {
    // With no language selected, the language setting stays as it was.
    if (LangBox->currentIndex() >= 0) {
        m_dm.Language = ToAnsi(LangBox->currentText());
        m_dm.SaveFontConfig();
    }
    m_dm.StartWithWindows = cbStartWin->isChecked();
    // Only the option this window shows is written: "AutoLogin" belongs to the logon window's check box.
    m_dm.WriteStartWithWindowsOption();
    // Re-reads the options that were just written, so the data module's values match the file.
    m_dm.ReadStartOptions();
    close();
}

} // namespace korvex::session
