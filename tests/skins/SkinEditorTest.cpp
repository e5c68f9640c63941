/*
 * Tests the skin editor. `SkinEditor` changes `ctx.settings.skin`, recolours skinned windows at
 * once and writes `Data/def.skn` only on saves and loads; `SkinEditorWindow` puts a panel over it
 * for each entry of `skinEntries`. `OpenWindow` stands for another skinned window of the program
 * whose painted pixels and palettes show the effect. Each case starts from a temporary home whose
 * `def.skn` is the context's default skin, with scripted dialogs answering any warning.
 */
#include "skins/SkinEditor.h"

#include "contacts/Contacts.h"
#include "formats/SkinFile.h"
#include "platform/Colour.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Skin.h"
#include "skins/SkinEditorWindow.h"
#include "skins/Skins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace korvex::skins {
namespace {

using formats::kRgb;
using formats::SkinSettings;

// Gives an empty array when the file cannot be opened, so a missing file compares as empty
// content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The widget is rendered with `grab`, so the check sees the painted colour rather than the
// palette.
QColor pixelAt(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

// Another window of the program that follows the skin, with a label, a title, a button and an edit.
struct OpenWindow {
    explicit OpenWindow(const session::ClientContext& ctx) {
        auto* v = new QVBoxLayout(&window);
        v->addWidget(label = new QLabel("label"));
        v->addWidget(title = new QLabel("title"));
        // The "title" property is all that sets this label apart from the plain one, and the cases
        // expect it to take the skin's title colour rather than the label colour.
        title->setProperty("title", true);
        v->addWidget(button = new QPushButton("button"));
        v->addWidget(edit = new QLineEdit);
        v->addStretch();
        // The stretch at the bottom leaves the area near (2, 190) free of controls, so a pixel
        // there shows the form colour.
        window.resize(200, 200);
        shell::applySkin(&window, ctx);
        window.show();
    }
    QWidget window;
    QLabel *label, *title;
    QPushButton* button;
    QLineEdit* edit;
};

class SkinEditorTest : public ::testing::Test {
protected:
    // The app dir ends in '/', and `def.skn` is written from the default skin the context starts
    // with. Later cases compare the file against `serializeSkin(SkinSettings{})` to prove nothing
    // was saved.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ctx.settings.appDir = home.path() + "/";
        QDir().mkpath(home.filePath("Data"));
        ASSERT_TRUE(formats::writeSkin(home.filePath("Data/def.skn"), ctx.settings.skin));
        session::installDialogService(&dialogs);
    }
    void TearDown() override {
        // `editorWindow` is a `QPointer`, so it is null if the window was already deleted, and the
        // delete then does nothing.
        delete editorWindow.data();
        session::installDialogService(nullptr);
    }
    SkinEditorWindow& openEditor() {
        editorWindow = new SkinEditorWindow(ctx);
        editorWindow->show();
        return *editorWindow;
    }
    QString data(const char* name) const { return home.filePath(QString("Data/") + name); }

    QTemporaryDir home;
    session::ClientContext ctx;
    session::ScriptedDialogs dialogs;
    QPointer<SkinEditorWindow> editorWindow;
};

TEST(SkinEntries, TreeOrderAndTheFourteenColours) {
    QStringList texts;
    // A negative parent marks a top-level entry, and child entries are indented by two spaces.
    for (const SkinEntry& e : skinEntries())
        texts << (e.parent < 0 ? "" : "  ") + e.text;
    EXPECT_EQ(texts, (QStringList{"Main Style",
                                  "Form",
                                  "  Color",
                                  "  Border color",
                                  "  Border width",
                                  "Contact List",
                                  "  Background image",
                                  "  Background color",
                                  "  Title color",
                                  "  OnLine Users color",
                                  "  OffLine Users color",
                                  "  Moderators color",
                                  "  Lines color",
                                  "Buttons color",
                                  "Buttons font color",
                                  "Edits color",
                                  "Edits border color",
                                  "Title color",
                                  "Label color",
                                  "Buttons style",
                                  "Main Menu style",
                                  "Popup menu style",
                                  "Save skin",
                                  "Load skin"}));
    // The fourteen colour entries are listed in `colorEntries` as indices into `skinEntries`.
    EXPECT_EQ(colorEntries().size(), 14);
}

TEST_F(SkinEditorTest, EveryColourEntryChangesItsOwnSettingOnly) {
    SkinEditor editor(ctx);
    int changes = 0;
    QObject::connect(&editor, &SkinEditor::skinChanged, [&] { ++changes; });
    for (int entry : colorEntries()) {
        const SkinSettings before = ctx.settings.skin;
        // Flipping bit 0x10 gives a nearby colour, as 0x000000 becomes 0x000010. Comparing whole
        // serialized skins then catches any other field changed by the same entry.
        const uint32_t changed = (before.*skinEntries()[entry].color) ^ 0x000010; // a shade, same contrast
        ASSERT_TRUE(editor.assignColor(entry, changed)) << skinEntries()[entry].text.toStdString();
        SkinSettings expected = before;
        expected.*skinEntries()[entry].color = changed;
        EXPECT_EQ(formats::serializeSkin(ctx.settings.skin), formats::serializeSkin(expected))
            << skinEntries()[entry].text.toStdString();
    }
    // One `skinChanged` is expected for each of the fourteen accepted assignments.
    EXPECT_EQ(changes, 14);
}

TEST_F(SkinEditorTest, ColoursShowAtOnceInOpenWindows) {
    OpenWindow other(ctx);
    SkinEditorWindow& w = openEditor();
    // A named colour is chosen by emitting `itemClicked` for the single exact match in the list.
    auto choose = [&](const QString& entry, int parent, const char* named) {
        // "Title color" appears at top level and under Contact List, so the parent -1 picks the
        // top-level one.
        w.selectEntry(entryIndex(entry, parent));
        ASSERT_EQ(w.panels->currentWidget(), w.colorPanel);
        const auto items = w.namedColors->findItems(named, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        emit w.namedColors->itemClicked(items.first());
    };
    choose("Color", entryIndex("Form"), "Mint");
    // Mint (200, 240, 200) repaints the other window and the editor at once, before any save.
    EXPECT_EQ(pixelAt(&other.window, QPoint(2, 190)), QColor(200, 240, 200));
    EXPECT_EQ(pixelAt(&w, QPoint(2, 2)), QColor(200, 240, 200)) << "the editor itself";
    choose("Label color", -1, "Maroon");
    other.label->ensurePolished();
    EXPECT_EQ(other.label->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    choose("Title color", -1, "Purple");
    EXPECT_EQ(other.title->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    choose("Buttons font color", -1, "Teal");
    EXPECT_EQ(other.button->palette().color(QPalette::ButtonText), QColor(0, 128, 128));
    choose("Edits color", -1, "White");
    EXPECT_EQ(pixelAt(other.edit, other.edit->rect().center()), QColor(255, 255, 255));
    // The swatch of "Edits color" shows it, and a click on it only previews.
    const int swatch = int(colorEntries().indexOf(entryIndex("Edits color")));
    EXPECT_EQ(w.swatches[swatch]->icon().pixmap(14).toImage().pixelColor(7, 7), QColor(255, 255, 255));
    w.selectEntry(entryIndex("Label color"));
    // With "Label color" selected, a swatch click only fills the preview with white. The stored
    // label colour stays maroon.
    w.swatches[swatch]->click();
    EXPECT_EQ(w.previewColor(), kRgb(255, 255, 255));
    EXPECT_EQ(ctx.settings.skin.labelColor, kRgb(128, 0, 0));
    // Nothing is written until a "Save".
    EXPECT_EQ(readAll(data("def.skn")), formats::serializeSkin(SkinSettings{}));
    // The three channel edits are the first, second and third arguments of `kRgb`, so they give
    // `kRgb(100, 0, 0)`.
    w.channelEdits[0]->setText("100");
    w.channelEdits[1]->setText("0");
    w.channelEdits[2]->setText("0");
    emit w.channelEdits[2]->editingFinished(); // the edit is left for the button
    EXPECT_EQ(readAll(data("def.skn")), formats::serializeSkin(SkinSettings{}));
    // Only the save button writes the file, and it stores the previewed label colour.
    w.saveColorButton->click();
    SkinSettings saved;
    formats::readSkin(data("def.skn"), saved);
    EXPECT_EQ(saved.labelColor, kRgb(100, 0, 0));
}

TEST_F(SkinEditorTest, AColourTooCloseToItsBackgroundIsRefused) {
    OpenWindow other(ctx);
    SkinEditorWindow& w = openEditor();
    const SkinSettings before = ctx.settings.skin;
    w.selectEntry(entryIndex("Label color"));
    // (165, 227, 231) is the default form colour (see the restore case below). A label colour
    // equal to its background draws a warning and is not applied.
    w.channelEdits[0]->setText("165");
    w.channelEdits[1]->setText("227");
    w.channelEdits[2]->setText("231");
    emit w.channelEdits[2]->editingFinished();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Warning);
    EXPECT_TRUE(dialogs.shown[0].text.contains("too close")) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(ctx.settings.skin.labelColor, before.labelColor);
    EXPECT_EQ(w.previewColor(), before.labelColor) << "the controls show the colour that stays";
    other.label->ensurePolished();
    // The other window's label keeps its black text.
    EXPECT_EQ(other.label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // The background is checked against its texts as well: a black window under black labels.
    EXPECT_FALSE(w.editor().assignColor(entryIndex("Color", entryIndex("Form")), kRgb(20, 20, 20)));
    EXPECT_FALSE(w.editor().assignColor(entryIndex("Edits color"), kRgb(10, 10, 10)));
    // White under the black labels is far enough from them, so it is accepted.
    EXPECT_TRUE(w.editor().assignColor(entryIndex("Color", entryIndex("Form")), kRgb(255, 255, 255)));
}

TEST_F(SkinEditorTest, MainStyleMacOsSetsAllStylesAndTurnsTheWindowGrey) {
    OpenWindow other(ctx);
    SkinEditorWindow& w = openEditor();
    w.selectEntry(entryIndex("Main Style"));
    // `styleButtons` is 0-based while stored styles are 1-based: button 1 stores 2 here, and below
    // button 4 stores 5.
    EXPECT_TRUE(w.styleButtons[0]->isChecked());
    w.styleButtons[1]->setChecked(true);
    w.saveStyleButton->click();
    const QByteArray file = readAll(data("def.skn"));
    // The checks below read the file at offsets 0, 48 and 57, so it must be at least 61 bytes
    // long.
    ASSERT_GE(file.size(), 61);
    EXPECT_EQ(file.left(4), QByteArray("\xE7\xE7\xE7\x00", 4));
    EXPECT_EQ(file.mid(48, 4), QByteArray("\xE7\xE7\xE7\x00", 4));
    EXPECT_EQ(file.mid(57, 4), QByteArray("\x02\x02\x02\x02", 4));
    // Main style 2 also turns the form grey (231, 231, 231) in the other window.
    EXPECT_EQ(pixelAt(&other.window, QPoint(2, 190)), QColor(231, 231, 231));

    // Another style entry changes only its own style.
    w.selectEntry(entryIndex("Buttons style"));
    w.styleButtons[4]->setChecked(true);
    w.saveStyleButton->click();
    // Only the last of the four style bytes changes, and the grey form colour stays.
    EXPECT_EQ(readAll(data("def.skn")).mid(57, 4), QByteArray("\x02\x02\x02\x05", 4));
    EXPECT_EQ(ctx.settings.skin.formColor, kRgb(231, 231, 231));
}

// Each style is saved before the other window's button is grabbed. Each of the ten pairs of the
// five images must then differ.
TEST_F(SkinEditorTest, TheFiveButtonStylesLookDifferent) {
    SkinEditorWindow& w = openEditor();
    OpenWindow other(ctx);
    QList<QImage> looks;
    for (int style = 1; style <= 5; ++style) {
        w.selectEntry(entryIndex("Buttons style"));
        w.styleButtons[style - 1]->setChecked(true);
        w.saveStyleButton->click();
        looks << other.button->grab().toImage();
    }
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            EXPECT_NE(looks[a], looks[b]) << a + 1 << " and " << b + 1;
}

TEST_F(SkinEditorTest, BorderWidthTakesDigitsOnly) {
    SkinEditorWindow& w = openEditor();
    w.selectEntry(entryIndex("Border width", entryIndex("Form")));
    ASSERT_EQ(w.panels->currentWidget(), w.sizePanel);
    EXPECT_EQ(w.sizeEdit->text(), "2");
    const struct {
        const char* typed;
        int width;
    } cases[] = {{"7", 7}, {"12a", 0}, {"", 0}, {"-3", 0}, {"1234567890", 0}, {"300", 255}, {"004", 4}};
    for (const auto& c : cases) {
        w.sizeEdit->setText(c.typed);
        w.saveSizeButton->click();
        EXPECT_EQ(ctx.settings.skin.formBorderWidth, c.width) << c.typed;
        // The saved width is the byte at offset 56 of `def.skn`.
        EXPECT_EQ(quint8(readAll(data("def.skn")).at(56)), c.width) << c.typed;
    }
}

TEST_F(SkinEditorTest, SavedSkinNameIsCutAtItsFirstDot) {
    SkinEditorWindow& w = openEditor();
    ctx.settings.skin.editColor = kRgb(1, 2, 3);
    // The name is cut at its first dot and ".skn" is appended: "ocean.blue.v2.skn" is written as
    // "ocean.skn", and "plain" as "plain.skn". The returned path is the file actually written.
    const QString written = w.saveSkinTo(data("ocean.blue.v2.skn"));
    EXPECT_EQ(written, data("ocean.skn"));
    EXPECT_EQ(readAll(written), formats::serializeSkin(ctx.settings.skin));
    EXPECT_EQ(w.saveSkinTo(data("plain")), data("plain.skn"));
}

TEST_F(SkinEditorTest, LoadingKeepsTheFirstSkinAsOldOnceAndRestoreBringsItBack) {
    const QByteArray original = readAll(data("def.skn"));
    SkinSettings red, blue;
    red.formColor = kRgb(250, 200, 200);
    blue.formColor = kRgb(200, 200, 250);
    formats::writeSkin(data("red.skn"), red);
    formats::writeSkin(data("blue.skn"), blue);

    SkinEditor editor(ctx);
    EXPECT_FALSE(editor.canRestore());
    // The first load copies `def.skn` to `def_old.skn`, then puts the loaded skin in `def.skn` and
    // in the settings.
    ASSERT_TRUE(editor.loadSkin(data("red.skn")));
    EXPECT_EQ(ctx.settings.skin.formColor, red.formColor);
    EXPECT_EQ(readAll(data("def_old.skn")), original);
    EXPECT_EQ(readAll(data("def.skn")), readAll(data("red.skn")));
    ASSERT_TRUE(editor.loadSkin(data("blue.skn")));
    EXPECT_EQ(readAll(data("def_old.skn")), original) << "later loads keep the first one";
    EXPECT_EQ(readAll(data("def.skn")), readAll(data("blue.skn")));

    OpenWindow other(ctx);
    SkinEditorWindow& w = openEditor();
    // A new window finds `def_old.skn` and enables Restore. Restore puts the original skin back in
    // the file and the settings, and recolours open windows.
    ASSERT_TRUE(w.restoreButton->isEnabled());
    w.restoreButton->click();
    EXPECT_EQ(ctx.settings.skin.formColor, SkinSettings{}.formColor);
    EXPECT_EQ(readAll(data("def.skn")), original);
    EXPECT_EQ(pixelAt(&other.window, QPoint(2, 190)), QColor(165, 227, 231));
}

TEST_F(SkinEditorTest, LoadingFromTheWindowShowsMainStyleAndRecoloursOpenWindows) {
    OpenWindow other(ctx);
    SkinEditorWindow& w = openEditor();
    // Opening the editor already keeps a copy of the current skin as `def_old.skn`.
    EXPECT_EQ(readAll(data("def_old.skn")), readAll(data("def.skn"))) << "kept when the editor opens";
    SkinSettings sand;
    sand.formColor = kRgb(240, 224, 176);
    sand.mainStyle = 4;
    formats::writeSkin(data("sand.skn"), sand);
    w.selectEntry(entryIndex("Edits color"));
    // A load jumps from "Edits color" to "Main Style" and its panel. Its `mainStyle` of 4 checks
    // the fourth button, index 3.
    ASSERT_TRUE(w.loadSkinFrom(data("sand.skn")));
    EXPECT_EQ(w.panels->currentWidget(), w.stylesPanel);
    EXPECT_EQ(w.currentEntry(), entryIndex("Main Style"));
    EXPECT_TRUE(w.styleButtons[3]->isChecked());
    EXPECT_EQ(pixelAt(&other.window, QPoint(2, 190)), QColor(240, 224, 176));
    EXPECT_FALSE(w.loadSkinFrom(data("missing.skn")));
}

TEST_F(SkinEditorTest, TheServicesEntryOpensOneEditor) {
    // The hook is saved and cleared so the case sees only what `installSkins` sets, and it is put
    // back at the end.
    const auto saved = contacts::ui().openWindow;
    contacts::ui().openWindow = nullptr;
    installSkins(ctx);
    auto editors = [] {
        QList<SkinEditorWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<SkinEditorWindow*>(w); e && e->isVisible()) found << e;
        return found;
    };
    contacts::ui().openWindow("SkinEditor", {});
    contacts::ui().openWindow("SkinEditor", {});
    // Two opens leave one visible editor. Handing it to `editorWindow` lets `TearDown` delete it.
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->windowTitle(), "Skin Editor");
    editorWindow = editors().first();
    contacts::ui().openWindow = saved;
}

TEST_F(SkinEditorTest, BackgroundImageLoadsOnlyBitmapsAndClears) {
    SkinEditorWindow& w = openEditor();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(home.filePath("back.bmp"), "BMP"));
    QFile notBmp(home.filePath("fake.bmp"));
    ASSERT_TRUE(notBmp.open(QIODevice::WriteOnly));
    // The file starts with the bitmap signature "BM" but is no real bitmap, and `loadImage` must
    // refuse it without touching `listImage`.
    notBmp.write("BMnot really");
    notBmp.close();
    w.selectEntry(entryIndex("Background image", entryIndex("Contact List")));
    ASSERT_EQ(w.panels->currentWidget(), w.imagePanel);
    EXPECT_FALSE(w.editor().loadImage(home.filePath("fake.bmp")));
    EXPECT_TRUE(ctx.settings.skin.listImage.isEmpty());
    ASSERT_TRUE(w.editor().loadImage(home.filePath("back.bmp")));
    w.saveBackgroundButton->click();
    SkinSettings saved;
    formats::readSkin(data("def.skn"), saved);
    // The saved image is the bitmap file's own bytes.
    EXPECT_EQ(saved.listImage, readAll(home.filePath("back.bmp")));
    w.clearImageButton->click();
    EXPECT_TRUE(ctx.settings.skin.listImage.isEmpty());
}

} // namespace
} // namespace korvex::skins
