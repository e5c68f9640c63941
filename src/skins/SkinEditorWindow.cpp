/*
 * Builds the skin editor's window around a SkinEditor: a tree listing skinEntries() picks which of
 * four stacked panels (styles, colour, size, picture) is shown, and m_entry remembers the entry
 * those panels act on. The panels pass the user's input to the editor's methods, which change the
 * skin and emit skinChanged. The window answers that signal by reapplying the skin to all windows,
 * repainting the colour swatches and updating the restore button. On the colour panel, m_preview
 * holds the colour being shown, and showColor sets the controls with m_showing raised so that
 * their change signals do not assign the colour back.
 */
#include "skins/SkinEditorWindow.h"

#include "platform/Colour.h"
#include "session/ClientContext.h"
#include "shell/Skin.h"
#include "skins/SkinEditor.h"
#include "skins/Skins.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace korvex::skins {

using formats::kRgb;
using K = SkinEntry::Kind;

namespace {

// Index i is the style number i + 1 that the styles panel's "Save" passes on, so "Win XP style" is
// 1 and "Style 3" is 5.
constexpr const char* kStyleNames[5] = {"Win XP style", "Mac OS style", "Style 1", "Style 2", "Style 3"};

// The sixteen colours every palette has, then a few soft ones that suit window backgrounds.
const struct {
    const char* name;
    uint32_t color;
} kNamedColors[] = {
    {"Black", kRgb(0, 0, 0)},
    {"Maroon", kRgb(128, 0, 0)},
    {"Green", kRgb(0, 128, 0)},
    {"Olive", kRgb(128, 128, 0)},
    {"Navy", kRgb(0, 0, 128)},
    {"Purple", kRgb(128, 0, 128)},
    {"Teal", kRgb(0, 128, 128)},
    {"Gray", kRgb(128, 128, 128)},
    {"Silver", kRgb(192, 192, 192)},
    {"Red", kRgb(255, 0, 0)},
    {"Lime", kRgb(0, 255, 0)},
    {"Yellow", kRgb(255, 255, 0)},
    {"Blue", kRgb(0, 0, 255)},
    {"Fuchsia", kRgb(255, 0, 255)},
    {"Aqua", kRgb(0, 255, 255)},
    {"White", kRgb(255, 255, 255)},
    {"Sky", kRgb(165, 227, 231)},
    {"Cream", kRgb(255, 255, 240)},
    {"Light grey", kRgb(231, 231, 231)},
    {"Sand", kRgb(240, 224, 176)},
    {"Mint", kRgb(200, 240, 200)},
    {"Rose", kRgb(250, 210, 220)},
};

// A solid block of the colour, used for the colour preview, the named colours' icons and the
// swatches.
QPixmap filled(uint32_t color, QSize size) {
    QPixmap p(size);
    p.fill(platform::toQColor(color));
    return p;
}

QLabel* caption(const char* text) {
    auto* l = new QLabel(text);
    l->setProperty("title", true);
    return l;
}

} // namespace

SkinEditorWindow::SkinEditorWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_editor(new SkinEditor(ctx, this)) {
    setWindowTitle("Skin Editor");
    setAttribute(Qt::WA_DeleteOnClose);
    // The skin as it was before this editor changed anything, for "Restore default skin".
    m_editor->keepOldOnce();
    // Every change made through the editor lands here, so the swatches and the restore button
    // never need updating by the panels themselves.
    connect(m_editor, &SkinEditor::skinChanged, this, [this] {
        applySkinEverywhere(m_ctx);
        refreshSwatches();
        restoreButton->setEnabled(m_editor->canRestore());
    });

    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < skinEntries().size(); ++i) {
        const SkinEntry& e = skinEntries()[i];
        // items is filled in entry order and indexed like skinEntries(), so a group must come
        // before every entry that names it as parent, or items[e.parent] would be out of range.
        auto* item = e.parent < 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items[e.parent]);
        item->setText(0, e.text);
        // The entry's index is stored on the item so that entryClicked and selectEntry can map a
        // tree item back to its entry.
        item->setData(0, Qt::UserRole, i);
        items.append(item);
    }
    tree->expandAll();
    connect(tree, &QTreeWidget::itemClicked, this, &SkinEditorWindow::entryClicked);

    panels = new QStackedWidget;
    panels->addWidget(stylesPanel = buildStyles());
    panels->addWidget(colorPanel = buildColor());
    panels->addWidget(sizePanel = buildSize());
    panels->addWidget(imagePanel = buildImage());

    restoreButton = new QPushButton("Restore default skin");
    connect(restoreButton, &QPushButton::clicked, this, &SkinEditorWindow::restoreDefault);
    restoreButton->setEnabled(m_editor->canRestore());
    auto* left = new QVBoxLayout;
    left->addWidget(panels, 1);
    left->addWidget(restoreButton);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(tree);
    // Opens on the "Main Style" entry, with its panel showing the current style.
    selectEntry(entryIndex("Main Style"));
}

QWidget* SkinEditorWindow::buildStyles() {
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    v->addWidget(caption("Select Styles"));
    for (int i = 0; i < 5; ++i)
        v->addWidget(styleButtons[i] = new QRadioButton(kStyleNames[i]));
    v->addWidget(saveStyleButton = new QPushButton("Save"));
    v->addStretch();
    // Only the checked radio button sends its number; with none checked, nothing is saved.
    connect(saveStyleButton, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < 5; ++i)
            if (styleButtons[i]->isChecked()) m_editor->saveStyle(m_entry, i + 1);
    });
    return panel;
}

QWidget* SkinEditorWindow::buildColor() {
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->addWidget(caption("Select color"), 0, 0, 1, 3);
    colorPreview = new QLabel;
    colorPreview->setFixedSize(64, 48);
    grid->addWidget(colorPreview, 1, 0, 3, 1);
    const char* channels[3] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; ++c) {
        sliders[c] = new QSlider(Qt::Horizontal);
        sliders[c]->setRange(0, 255);
        channelEdits[c] = new QLineEdit;
        channelEdits[c]->setMaxLength(3);
        channelEdits[c]->setFixedWidth(48);
        grid->addWidget(new QLabel(channels[c]), 1 + c, 1);
        grid->addWidget(sliders[c], 1 + c, 2);
        grid->addWidget(channelEdits[c], 1 + c, 3);
        // Dragging only previews; the colour is assigned when the slider is let go (or moved by keys).
        connect(sliders[c], &QSlider::valueChanged, this, [this] {
            if (m_showing) return;
            showColor(kRgb(sliders[0]->value(), sliders[1]->value(), sliders[2]->value()));
            // With no handle held down, as with arrow keys, the value is assigned at once; while
            // any handle is held only the preview changes, and sliderReleased assigns it.
            if (!sliders[0]->isSliderDown() && !sliders[1]->isSliderDown() && !sliders[2]->isSliderDown())
                assignPreview();
        });
        connect(sliders[c], &QSlider::sliderReleased, this, &SkinEditorWindow::assignPreview);
        // Typing previews; the colour is assigned when the edit is left (or Return is pressed), so a number
        // half typed is never checked against the background.
        connect(channelEdits[c], &QLineEdit::textEdited, this, [this] {
            // Reads all three edits, not only the one typed in; text that is not a number counts
            // as 0 and values are clamped, so "300" previews as 255. The sliders are left as they
            // were until editing finishes.
            int v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = std::clamp(channelEdits[i]->text().toInt(), 0, 255);
            m_preview = kRgb(v[0], v[1], v[2]);
            colorPreview->setPixmap(filled(m_preview, colorPreview->size()));
        });
        connect(channelEdits[c], &QLineEdit::editingFinished, this, [this] {
            int v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = std::clamp(channelEdits[i]->text().toInt(), 0, 255);
            // showColor writes the clamped values back into the edits and moves the sliders with
            // m_showing raised, so the sliders' valueChanged handler does not assign a second
            // time.
            showColor(kRgb(v[0], v[1], v[2]));
            assignPreview();
        });
    }
    namedColors = new QListWidget;
    for (const auto& n : kNamedColors) {
        auto* item = new QListWidgetItem(QIcon(filled(n.color, QSize(16, 16))), n.name, namedColors);
        // The colour travels on the item, and the click handler reads it back as an unsigned
        // number.
        item->setData(Qt::UserRole, n.color);
    }
    connect(namedColors, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        showColor(item->data(Qt::UserRole).toUInt());
        assignPreview();
    });
    grid->addWidget(namedColors, 4, 0, 1, 4);
    customButton = new QPushButton("Custom");
    connect(customButton, &QPushButton::clicked, this, [this] {
        // The dialog starts from the previewed colour; an invalid QColor means it was cancelled,
        // and nothing changes.
        const QColor chosen = QColorDialog::getColor(platform::toQColor(m_preview), this, "Custom");
        if (!chosen.isValid()) return;
        showColor(kRgb(chosen.red(), chosen.green(), chosen.blue()));
        assignPreview();
    });
    grid->addWidget(customButton, 5, 0);
    auto* swatchRow = new QHBoxLayout;
    for (int entry : colorEntries()) {
        auto* swatch = new QToolButton;
        swatch->setToolTip(skinEntries()[entry].text);
        swatch->setIconSize(QSize(14, 14));
        swatch->setAutoRaise(true);
        connect(swatch, &QToolButton::clicked, this,
                [this, entry] { showColor(m_editor->skin().*skinEntries()[entry].color); });
        swatches.append(swatch);
        swatchRow->addWidget(swatch);
    }
    grid->addLayout(swatchRow, 6, 0, 1, 4);
    saveColorButton = new QPushButton("Save");
    connect(saveColorButton, &QPushButton::clicked, this, [this] {
        // When the current entry has no colour member pointer, nothing happens; the file is
        // written only when assignColor accepted the colour.
        if (skinEntries()[m_entry].color && m_editor->assignColor(m_entry, m_preview))
            m_editor->writeCurrent();
    });
    grid->addWidget(saveColorButton, 7, 0);
    return panel;
}

QWidget* SkinEditorWindow::buildSize() {
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    v->addWidget(caption("Select size"));
    v->addWidget(sizeEdit = new QLineEdit);
    v->addWidget(saveSizeButton = new QPushButton("Save"));
    v->addStretch();
    connect(saveSizeButton, &QPushButton::clicked, this, [this] {
        m_editor->saveBorderWidth(sizeEdit->text());
        // The edit is rewritten with the width the skin now holds, so text that saveBorderWidth
        // turned into 0 or capped shows the stored value.
        sizeEdit->setText(QString::number(m_editor->skin().formBorderWidth));
    });
    return panel;
}

QWidget* SkinEditorWindow::buildImage() {
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    imagePreview = new QLabel;
    imagePreview->setMinimumSize(160, 160);
    imagePreview->setAlignment(Qt::AlignCenter);
    v->addWidget(imagePreview, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(loadImageButton = new QPushButton("Load"));
    row->addWidget(saveBackgroundButton = new QPushButton("Save Background"));
    row->addWidget(clearImageButton = new QPushButton("Clear"));
    v->addLayout(row);
    connect(loadImageButton, &QPushButton::clicked, this, [this] {
        // Loading works only while the current entry is the picture entry; an empty name means the
        // dialog was cancelled, and a failed load leaves the preview as it was.
        if (skinEntries()[m_entry].kind != K::Image) return;
        const QString file = QFileDialog::getOpenFileName(this, "Load", {}, "Bitmaps (*.bmp)");
        if (!file.isEmpty() && m_editor->loadImage(file)) refreshImage();
    });
    connect(clearImageButton, &QPushButton::clicked, this, [this] {
        m_editor->clearImage();
        refreshImage();
    });
    connect(saveBackgroundButton, &QPushButton::clicked, this, [this] { m_editor->writeCurrent(); });
    return panel;
}

void SkinEditorWindow::showEvent(QShowEvent* event) {
    // The window's own look is refreshed on every show; the swatches and the style buttons are set
    // only the first time, and afterwards skinChanged keeps the swatches current.
    applySkin();
    if (m_firstShow) {
        m_firstShow = false;
        refreshSwatches();
        // A main style outside 1 to 5 is clamped, so 0 checks "Win XP style" and 9 checks "Style
        // 3".
        styleButtons[std::clamp(int(m_editor->skin().mainStyle), 1, 5) - 1]->setChecked(true);
    }
    QWidget::showEvent(event);
}

void SkinEditorWindow::applySkin() {
    shell::applySkin(this, m_ctx);
}

void SkinEditorWindow::entryClicked(QTreeWidgetItem* item) {
    const int entry = item->data(0, Qt::UserRole).toInt();
    const K kind = skinEntries()[entry].kind;
    // The save and load entries open a file dialog instead of a panel, so m_entry and the shown
    // panel stay as they were.
    if (kind == K::SaveSkin || kind == K::LoadSkin)
        chooseSkinFile(kind == K::SaveSkin);
    else
        selectEntry(entry);
}

void SkinEditorWindow::selectEntry(int entry) {
    // Indexes out of range and entries of the other kinds (groups, save, load) change nothing.
    if (entry < 0 || entry >= skinEntries().size()) return;
    const SkinEntry& e = skinEntries()[entry];
    switch (e.kind) {
    case K::Style: {
        m_entry = entry;
        // A style whose value styleOf maps to DeepBlue is shown as number 3, whose button is
        // "Style 1"; any other value is taken as the button number itself.
        const int n = formats::styleOf(m_editor->skin().*e.style) == formats::SkinStyle::DeepBlue
                          ? 3
                          : m_editor->skin().*e.style;
        styleButtons[n - 1]->setChecked(true);
        panels->setCurrentWidget(stylesPanel);
        break;
    }
    case K::Color:
        m_entry = entry;
        showColor(m_editor->skin().*e.color);
        panels->setCurrentWidget(colorPanel);
        break;
    case K::Size:
        m_entry = entry;
        sizeEdit->setText(QString::number(m_editor->skin().formBorderWidth));
        panels->setCurrentWidget(sizePanel);
        break;
    case K::Image:
        m_entry = entry;
        refreshImage();
        panels->setCurrentWidget(imagePanel);
        break;
    default:
        return;
    }
    // The same text can appear under different groups, so the item is matched by its stored index
    // as well as by its text.
    for (QTreeWidgetItem* item : tree->findItems(e.text, Qt::MatchExactly | Qt::MatchRecursive))
        if (item->data(0, Qt::UserRole).toInt() == entry) tree->setCurrentItem(item);
}

void SkinEditorWindow::showColor(uint32_t color) {
    // Only the low 24 bits are kept; the low byte goes to Red, the next to Green and the third to
    // Blue, so 0x00FF8000 shows Red 0, Green 128, Blue 255.
    m_preview = color & 0xFFFFFF;
    // Raised while the sliders are moved, so their valueChanged handler returns early instead of
    // assigning the colour being shown.
    m_showing = true;
    const int channel[3] = {int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF)};
    for (int c = 0; c < 3; ++c) {
        sliders[c]->setValue(channel[c]);
        channelEdits[c]->setText(QString::number(channel[c]));
    }
    m_showing = false;
    colorPreview->setPixmap(filled(m_preview, colorPreview->size()));
}

void SkinEditorWindow::assignPreview() {
    // Entries without a colour member pointer have nothing to assign and are ignored.
    if (!skinEntries()[m_entry].color) return;
    // A refused colour leaves the setting as it was; the controls show it again.
    if (!m_editor->assignColor(m_entry, m_preview)) showColor(m_editor->skin().*skinEntries()[m_entry].color);
}

void SkinEditorWindow::refreshSwatches() {
    const QList<int> entries = colorEntries();
    // The swatches were built from colorEntries() in the same order, so position i pairs with
    // entries[i].
    for (int i = 0; i < swatches.size(); ++i)
        swatches[i]->setIcon(QIcon(filled(m_editor->skin().*skinEntries()[entries[i]].color, QSize(14, 14))));
}

void SkinEditorWindow::refreshImage() {
    // listImage holds the picture's bytes; when they are empty or not a BMP the image is null and
    // the preview is cleared, otherwise it is scaled to fit the label's minimum size.
    const QImage image = QImage::fromData(m_editor->skin().listImage, "BMP");
    imagePreview->setPixmap(
        image.isNull() ? QPixmap()
                       : QPixmap::fromImage(image.scaled(imagePreview->minimumSize(), Qt::KeepAspectRatio)));
}

QString SkinEditorWindow::saveSkinTo(const QString& chosen) {
    return m_editor->saveSkinAs(chosen);
}

bool SkinEditorWindow::loadSkinFrom(const QString& file) {
    if (!m_editor->loadSkin(file)) return false;
    // A loaded skin replaces every setting, so the panels start again at "Main Style", showing its
    // new value.
    selectEntry(entryIndex("Main Style"));
    return true;
}

void SkinEditorWindow::restoreDefault() {
    // Selecting the current entry again makes its panel show the restored value; a failed restore
    // leaves the panel alone.
    if (m_editor->restoreDefault()) selectEntry(m_entry);
}

void SkinEditorWindow::chooseSkinFile(bool save) {
    // dataPath with an empty name gives both dialogs their starting folder; an empty result means
    // the dialog was cancelled.
    const QString folder = m_editor->dataPath({});
    const QString file = save ? QFileDialog::getSaveFileName(this, "Save skin", folder, "Skins (*.skn)")
                              : QFileDialog::getOpenFileName(this, "Load skin", folder, "Skins (*.skn)");
    if (file.isEmpty()) return;
    if (save)
        saveSkinTo(file);
    else
        loadSkinFrom(file);
}

} // namespace korvex::skins
