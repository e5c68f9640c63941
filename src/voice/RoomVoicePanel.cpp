/*
 * Builds the room window's voice controls inside its media panel and keeps them matched to
 * RoomVoice. Buttons and sliders call into RoomVoice or its engine, and RoomVoice's changed and
 * bufferChanged signals redraw the panel through refresh and refreshBuffer. Push-to-talk runs
 * through an application-wide event filter that is installed in the constructor and removed in the
 * destructor. It turns the room window's key, mouse, shortcut-override and deactivation events
 * into pressed, released, otherInput and focusLost calls on the panel's PushToTalk. BufferLight is
 * the small painted shape whose state refreshBuffer sets from RoomVoice's buffer status.
 */
#include "voice/RoomVoicePanel.h"

#include "rooms/RoomWindow.h"
#include "session/ClientContext.h"
#include "voice/PushToTalk.h"
#include "voice/RoomVoice.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace korvex::voice {

namespace {

// Makes a named tool button. When a theme icon is named and the current icon theme has it, the
// icon goes beside the text; otherwise the button shows only its text, or nothing for an empty
// text.
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint,
                    const char* themeIcon = nullptr) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    if (themeIcon) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIcon));
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
    }
    return b;
}

// Sliders run from 0 to 100 and start at 100. The value is set before any connection exists, so
// making a slider sends nothing to the engine.
QSlider* volumeSlider(QWidget* parent, const char* name, const QString& hint) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setToolTip(hint);
    s->setRange(0, 100);
    s->setValue(100);
    return s;
}

// The final return covers a value outside the three named cases and draws it red.
QColor colourOf(BufferStatus::Colour c) {
    switch (c) {
    case BufferStatus::Colour::Lime:
        return QColor(0x00, 0xFF, 0x00);
    case BufferStatus::Colour::Yellow:
        return QColor(0xFF, 0xFF, 0x00);
    case BufferStatus::Colour::Red:
        return QColor(0xFF, 0x00, 0x00);
    }
    return Qt::red;
}

} // namespace

BufferLight::BufferLight(QWidget* parent) : QWidget(parent) {
    setObjectName("shpBufferStatus");
    setToolTip("Buffer Status (Square = buffering audio, Circle = streaming)");
    // The fixed 14×14 size matches the header's sizeHint, so layouts neither stretch nor shrink
    // the light.
    setFixedSize(14, 14);
}

void BufferLight::setState(bool circle, QColor colour) {
    // Repaints only when the shape or colour actually differs, so refreshBuffer can call this on
    // every buffer signal without redundant repaints.
    if (circle == m_circle && colour == m_colour) return;
    m_circle = circle;
    m_colour = colour;
    update();
}

void BufferLight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_colour);
    // The 1.5 px inset keeps the 1 px antialiased outline inside the widget: the shape fills the
    // 11×11 box from (1.5, 1.5) to (12.5, 12.5).
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (m_circle)
        p.drawEllipse(r);
    else
        p.drawRect(r);
}

// The panel is parented to the media panel and later appended to its layout, which must already
// exist. PushToTalk gets a lambda that reads the key from the settings on every call, and it holds
// the window by reference.
RoomVoicePanel::RoomVoicePanel(RoomVoice& voice, rooms::RoomWindow& window)
    : QWidget(window.mediaPanel()), m_voice(voice), m_window(window),
      m_pushToTalk(new PushToTalk(
          voice, [&window] { return window.context().settings.pushToTalkKey; }, this)) {
    setObjectName("AudioRow");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    // Rows of two or three controls, so that the panel fits the 185 pixels the user list keeps at least
    // with every caption whole; a longer caption (a voice type, "Echo On") widens the panel rather than
    // being cut.
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("My Audio/Video", this));
    header->addStretch();
    m_light = new BufferLight(this);
    header->addWidget(m_light);
    layout->addLayout(header);
    auto* soundRow = new QHBoxLayout;
    m_soundState = new QLabel(this);
    m_soundState->setObjectName("SoundStat");
    soundRow->addWidget(m_soundState);
    soundRow->addStretch();
    // The voice button starts with empty text, and refresh treats empty text as not yet drawn. Its
    // first run therefore sets the icon and caption even though voiceWanted may equal the initial
    // m_shownWanted of false.
    m_voiceButton = button(this, "VoiceBut", QString(), "Get voice or not", "audio-volume-high");
    m_voiceButton->setCheckable(true);
    soundRow->addWidget(m_voiceButton);
    layout->addLayout(soundRow);

    // The talk, hand, echo and mixer buttons share one widget, so refresh can hide them together
    // with audioRowVisible.
    m_audioRow = new QWidget(this);
    auto* audio = new QVBoxLayout(m_audioRow);
    audio->setContentsMargins(0, 0, 0, 0);
    audio->setSpacing(2);
    m_talk = button(m_audioRow, "RecBut", "Talk", "Voice", "audio-input-microphone");
    m_hand = button(m_audioRow, "HandBut", "Hand", "Set Hand");
    m_hand->setCheckable(true); // pressed while the own hand is up
    m_echo = button(m_audioRow, "SKButton2", "No Echo", "Echo On/Off");
    m_echoSetup = button(m_audioRow, "SKButton3", "...", "Echo Setup");
    m_mixer = button(m_audioRow, "SKButton1", "Mixer", "Mixer setup", "audio-card");
    auto* floorRow = new QHBoxLayout;
    floorRow->addWidget(m_talk);
    floorRow->addWidget(m_hand);
    floorRow->addStretch();
    audio->addLayout(floorRow);
    auto* effectRow = new QHBoxLayout;
    effectRow->addWidget(m_echo);
    effectRow->addWidget(m_echoSetup);
    effectRow->addWidget(m_mixer);
    effectRow->addStretch();
    audio->addLayout(effectRow);
    layout->addWidget(m_audioRow);
    // Microphone and speaker volume, as a percentage of full scale.
    auto* volumes = new QHBoxLayout;
    m_micVolume = volumeSlider(this, "MMMixerSlider1", "Microphone volume");
    m_speakerVolume = volumeSlider(this, "MMMixerSlider3", "Speaker volume");
    volumes->addWidget(new QLabel("Mic", this));
    volumes->addWidget(m_micVolume);
    volumes->addWidget(new QLabel("Out", this));
    volumes->addWidget(m_speakerVolume);
    layout->addLayout(volumes);
    // The engine takes volume as a fraction: a slider at 50 sends 0.5 and one at 100 sends 1.0.
    connect(m_micVolume, &QSlider::valueChanged, this,
            [this](int v) { m_voice.engine().setCaptureVolume(v / 100.0); });
    connect(m_speakerVolume, &QSlider::valueChanged, this,
            [this](int v) { m_voice.engine().setPlaybackVolume(v / 100.0); });
    m_typeLabel = new QLabel(this);
    m_typeLabel->setObjectName("TypLabel");
    layout->addWidget(m_typeLabel);
    m_floorLabel = new QLabel(this);
    m_floorLabel->setObjectName("FloorLabel");
    m_floorLabel->setWordWrap(true);
    layout->addWidget(m_floorLabel);
    window.mediaPanel()->layout()->addWidget(this);

    connect(m_voiceButton, &QToolButton::clicked, &m_voice, &RoomVoice::voiceButtonClicked);
    connect(m_talk, &QToolButton::clicked, &m_voice, &RoomVoice::talkButtonClicked);
    connect(m_hand, &QToolButton::clicked, this, [this] {
        // The button shows the hand the server announced, not the click: the announcement sets it.
        m_hand->setChecked(m_voice.handRaised());
        m_voice.handButtonClicked();
    });
    connect(m_echo, &QToolButton::clicked, &m_voice, &RoomVoice::echoButtonClicked);
    // openEchoSetup and openMixer are public and may be assigned after construction or left empty;
    // while empty, their buttons do nothing.
    connect(m_echoSetup, &QToolButton::clicked, this, [this] {
        if (openEchoSetup) openEchoSetup();
    });
    connect(m_mixer, &QToolButton::clicked, this, [this] {
        if (openMixer) openMixer();
    });
    connect(&m_voice, &RoomVoice::changed, this, &RoomVoicePanel::refresh);
    connect(&m_voice, &RoomVoice::bufferChanged, this, &RoomVoicePanel::refreshBuffer);
    // RoomVoice's status messages go straight to the room window's status text, not to a label in
    // this panel.
    connect(&m_voice, &RoomVoice::statusMessage, &window, &rooms::RoomWindow::setStatusText);

    // The filter is application-wide because key and mouse events go to the focused or hovered
    // widget, never to the panel itself. refresh then draws the starting state.
    qApp->installEventFilter(this);
    refresh();
}

RoomVoicePanel::~RoomVoicePanel() {
    // Removing the filter keeps the application from calling into a destroyed panel.
    qApp->removeEventFilter(this);
}

bool RoomVoicePanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // Every widget of the window sees the key in turn; only the window's own event counts, and only while
        // the room window is the active one.
        if (watched != static_cast<QObject*>(m_window.windowHandle()) ||
            QApplication::activeWindow() != &m_window)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is ignored, so holding the talk key gives exactly one press and one release.
        if (key->isAutoRepeat()) return false;
        const PushToTalkInput input = m_pushToTalk->input();
        const bool isTalkKey = input.kind == PushToTalkInput::Kind::Key && key->key() == input.code;
        if (isTalkKey) {
            if (type == QEvent::KeyRelease) {
                m_pushToTalk->released();
            } else if (input.modifier &&
                       (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))) {
                // Ctrl after Shift or Alt starts a shortcut, not a talk.
            } else {
                m_pushToTalk->pressed();
            }
            // A function key talks and does nothing else; Ctrl still reaches the shortcuts.
            return !input.modifier;
        }
        // Any other key pressed in the active room window counts as other input for PushToTalk.
        if (type == QEvent::KeyPress) m_pushToTalk->otherInput();
    } else if (type == QEvent::ShortcutOverride) {
        // A key that a shortcut takes (the window's own, Ctrl+W) never arrives as a key press; the focus
        // widget is asked first, so this is where it shows.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &m_window) return false;
        const PushToTalkInput input = m_pushToTalk->input();
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Shortcut keys other than the talk key count as other input here, just as a plain key
        // press does.
        if (input.kind != PushToTalkInput::Kind::Key || key != input.code) m_pushToTalk->otherInput();
    } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick || type == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &m_window) return false;
        const PushToTalkInput input = m_pushToTalk->input();
        // The wheel never matches the talk button. A mouse button is compared by its
        // Qt::MouseButton value, where left is 1, right 2 and middle 4.
        const bool isTalkButton = type != QEvent::Wheel && input.kind == PushToTalkInput::Kind::MouseButton &&
                                  int(static_cast<QMouseEvent*>(event)->button()) == input.code;
        if (!isTalkButton) {
            // Ctrl+click selects, Ctrl+wheel zooms: not a talk.
            if (type != QEvent::MouseButtonRelease) m_pushToTalk->otherInput();
            return false;
        }
        if (type == QEvent::MouseButtonRelease)
            m_pushToTalk->released();
        else
            m_pushToTalk->pressed();
        // The button talks and does nothing else (a middle click would paste).
        return true;
    } else if (type == QEvent::WindowDeactivate && watched == &m_window) {
        // The window lost the keyboard with the input held: the release will not come here.
        m_pushToTalk->focusLost();
    }
    // Every event not consumed above passes on unchanged.
    return false;
}

void RoomVoicePanel::refresh() {
    // Every shown value is pulled from RoomVoice on each changed signal; apart from m_shownWanted,
    // the panel keeps no state of its own.
    m_window.mediaPanel()->setVisible(m_voice.panelVisible());
    m_voiceButton->setVisible(m_voice.voiceButtonVisible());
    m_voiceButton->setChecked(m_voice.voiceWanted());
    // The icon and caption are replaced only when the wanted state flips, or on the first run, so
    // a refresh does not look up the theme icon each time.
    if (m_voice.voiceWanted() != m_shownWanted || m_voiceButton->text().isEmpty()) {
        m_shownWanted = m_voice.voiceWanted();
        m_voiceButton->setIcon(QIcon::fromTheme(m_shownWanted ? "audio-volume-high" : "audio-volume-muted"));
        m_voiceButton->setText(m_shownWanted ? "Voice on" : "Voice off");
    }
    m_audioRow->setVisible(m_voice.audioRowVisible());
    m_talk->setEnabled(m_voice.talkEnabled());
    m_talk->setToolTip(m_voice.talkHint());
    m_talk->setText(m_voice.onAir() ? "Stop" : "Talk");
    // The talk button is not checkable, so setDown gives it the pressed look for as long as the
    // user is on air.
    m_talk->setDown(m_voice.onAir());
    m_hand->setEnabled(m_voice.handEnabled());
    m_hand->setChecked(m_voice.handRaised());
    m_hand->setToolTip(m_voice.handHint());
    m_floorLabel->setText(m_voice.floorText());
    m_echo->setText(m_voice.echoCaption());
    m_soundState->setText(m_voice.soundOn() ? "Sound on" : "Sound off");
    m_typeLabel->setText(m_voice.typeLabelText());
    // The buffer light is redrawn too, so a changed signal alone brings the whole panel up to
    // date.
    refreshBuffer();
}

void RoomVoicePanel::refreshBuffer() {
    const BufferStatus s = m_voice.bufferStatus();
    m_light->setVisible(s.visible);
    // A Circle shape is drawn as a circle and any other shape as a square.
    m_light->setState(s.shape == BufferStatus::Shape::Circle, colourOf(s.colour));
}

} // namespace korvex::voice
