#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvex::session {
class ClientContext;
}

namespace korvex::skins {

class SkinEditor;

// "Skin Editor": the tree of entries on the right, and on the left the panel of the entry clicked (styles,
// colour, size, picture). Changes show at once in the open windows.
class SkinEditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit SkinEditorWindow(session::ClientContext& ctx, QWidget* parent = nullptr);

    SkinEditor& editor() const { return *m_editor; }
    // As a click on the entry (an index of skinEntries()): its panel with the setting's current value.
    void selectEntry(int entry);
    int currentEntry() const { return m_entry; }
    // What "Save skin" and "Load skin" do with the file chosen in their dialogs.
    QString saveSkinTo(const QString& chosen);
    bool loadSkinFrom(const QString& file);
    void restoreDefault();
    // The preview's colour (the colour panel).
    uint32_t previewColor() const { return m_preview; }
    void applySkin();

    QTreeWidget* tree;
    QStackedWidget* panels;
    QWidget *stylesPanel, *colorPanel, *sizePanel, *imagePanel;
    std::array<QRadioButton*, 5> styleButtons{};
    QPushButton* saveStyleButton;
    QLabel* colorPreview;
    std::array<QSlider*, 3> sliders{};
    std::array<QLineEdit*, 3> channelEdits{};
    QListWidget* namedColors;
    QPushButton* customButton;
    QList<QToolButton*> swatches;
    QPushButton* saveColorButton;
    QLineEdit* sizeEdit;
    QPushButton* saveSizeButton;
    QLabel* imagePreview;
    QPushButton *loadImageButton, *saveBackgroundButton, *clearImageButton;
    QPushButton* restoreButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildStyles();
    QWidget* buildColor();
    QWidget* buildSize();
    QWidget* buildImage();
    void entryClicked(QTreeWidgetItem* item);
    void showColor(uint32_t color);
    void assignPreview();
    void refreshSwatches();
    void refreshImage();
    void chooseSkinFile(bool save);

    session::ClientContext& m_ctx;
    SkinEditor* m_editor;
    int m_entry = 0;
    uint32_t m_preview = 0;
    bool m_showing = false; // the controls are being set from a value, not by the user
    bool m_firstShow = true;
};

} // namespace korvex::skins
