#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class Theme;

// The control with which the user records a keyboard shortcut.
//
// Idle, it shows the shortcut ("Alt+S") on a card; a click (or Space/Return while it has the
// focus) starts recording. Recording, it shows "Recording…" with a close symbol, grabs the
// keyboard and captures the first key pressed with Ctrl, Alt, Super or Shift (see
// ShortcutCapture): the shortcut is set and shortcutCommitted() emitted. Escape, the close
// symbol, losing the focus, hiding and destruction cancel. Beside the control a caption shows
// why a key was refused ("Add Ctrl, Alt or Super") or the conflict text its owner set.
//
// The keyboard is grabbed only while recording, so keys that this process itself holds as
// global shortcuts reach the recorder; recordingStarted() and recordingFinished() let the
// owner suspend and restore those shortcuts around a recording. recordingFinished() follows
// every recordingStarted() exactly once, whatever ends the recording.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    // Colours and font of the control; the owner fills them from its theme (appearanceFor()).
    struct Appearance {
        QColor cardBackground;
        QColor primaryText;
        QColor secondaryText;
        QColor accent;       // border while recording
        QColor systemAccent; // "Recording…" and its close symbol
        QColor warningText;  // the caption: a refused key, a conflict
        QFont body;
        qreal cornerRadius = 12;
    };
    // The control's look in a theme: its card, text and accent colours, the system accent and
    // warning colour of the theme's light or dark kind.
    static Appearance appearanceFor(const Theme& theme);

    static constexpr int controlWidth = 200;
    static constexpr int controlHeight = 32;

    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    KeyboardShortcutDescriptor shortcut() const { return shortcut_; }
    // Shows a shortcut; does not emit shortcutCommitted().
    void setShortcut(const KeyboardShortcutDescriptor& shortcut);

    bool isRecording() const { return recording_; }
    void startRecording();
    void cancelRecording();

    // A text beside the control about the shortcut shown, such as "Already used by
    // 'Summarize'"; empty hides it. The owner decides when it applies (typically after
    // shortcutCommitted()); it is hidden while recording.
    void setConflictText(const QString& text);
    QString conflictText() const { return conflictText_; }
    // What the caption shows now: a refusal while recording, otherwise the conflict text.
    QString captionText() const;

    Appearance appearance() const { return appearance_; }
    void setAppearance(const Appearance& appearance);
    // An appearance from the widget palette, used until the owner sets one.
    static Appearance paletteAppearance(const QPalette& palette, const QFont& font);

    // The control's rectangle and the close symbol's, in widget coordinates.
    QRect controlRect() const;
    QRect closeSymbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A shortcut was recorded (the new value is already shortcut()).
    void shortcutCommitted(const KeyboardShortcutDescriptor& shortcut);
    void recordingStarted();
    void recordingFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void finishRecording();
    void handleRecordingKey(QKeyEvent* event);
    int captionWidth() const;
    void updateCaptionToolTip();

    // Where the control's text and close symbol go, with the font that fits the text.
    struct ContentLayout {
        QString text;
        QFont font;
        QRect textRect;
        QRect symbolRect;
    };
    ContentLayout contentLayout() const;

    KeyboardShortcutDescriptor shortcut_;
    bool recording_ = false;
    bool customAppearance_ = false;
    QString refusal_;
    QString conflictText_;
    Appearance appearance_;
};
