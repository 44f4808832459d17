#pragma once

#include "capture/ClipboardTransaction.h"
#include "core/Scheduler.h"

#include <QObject>
#include <QSet>
#include <QSize>
#include <QTimer>

#include <memory>
#include <vector>

class APIKeyProvider;
class AudioInput;
class ClipboardArbiter;
class CursorControl;
class DictationManager;
class DictationOverlayWindow;
class KeySynthesizer;
class Notifier;
class OverlaySurface;
class OverlaySurfaces;
class WaveformView;

// Dictation as the user meets it: the press of the shortcut shows the pill and starts the
// recording, the release shrinks it to a spinner, and the transcript is pasted into the
// application that has the keyboard focus (through a clipboard transaction, so the user's
// clipboard comes back afterwards); a check mark shows for a second. Failures end with the pill
// hidden and a notification that says what went wrong. Where a window of ours would take the
// focus, the pill is drawn offscreen and shown on an overlay surface of the session, or not at all
// when it has none. Main thread only.
class DictationOverlayManager final : public QObject {
    Q_OBJECT

public:
    static constexpr QSize recordingSize{112, 56};
    static constexpr QSize processingSize{56, 56};
    static constexpr const char* errorTitle = "Dictation Error";

    // cursor may be null: the pill then goes to the primary screen, uncut.
    DictationOverlayManager(DictationManager& dictation, AudioInput& audio, APIKeyProvider& keys,
                            Notifier& notifier, ClipboardArbiter& clipboard,
                            KeySynthesizer& keySynthesizer, CursorControl* cursor,
                            Scheduler scheduler = {}, ClipboardTransaction::Timeouts timeouts = {},
                            QObject* parent = nullptr);
    ~DictationOverlayManager() override;

    // Where the pill goes when a window of ours would take the focus; null: nowhere. Must outlive
    // this manager.
    void setOverlays(OverlaySurfaces* overlays) { overlays_ = overlays; }

    // The dictation shortcut was pressed: checks that a microphone exists and an API key is set
    // up, shows the pill and starts recording.
    void startDictation();
    // The dictation shortcut was released.
    void stopDictation();
    void hideOverlay();
    // Sends the newest kept recording again, with the spinner showing.
    void retryLastDictation();
    // The dictation shortcut could not be registered; told once per reason.
    void dictationShortcutUnavailable(const QString& reason);
    // The application quits: an unfinished dictation is kept for later.
    void applicationWillTerminate();

    // The pill, made on first use.
    DictationOverlayWindow* overlayWindow();
    WaveformView* waveformView();

    // What the dictation manager tells (connected to its signals).
    void dictationDidStartRecording();
    void dictationDidStopRecording();
    void dictationDidUpdateAudioLevel(double level);
    void dictationDidTranscribe(const QString& text);
    void dictationDidFail(const QString& message);
    void dictationDidCancel();
    void dictationDidStopEarly(const QString& message);
    void dictationDidSetAsidePrevious(const QString& message);

signals:
    // How the paste of a transcript ended (nothing when there was nothing to paste).
    void transcriptPasted(ClipboardTransaction::PasteOutcome outcome);
    // The application took the transcript (after transcriptPasted(served)).
    void transcriptInserted(const QString& text);

private:
    void showDictationError(const QString& message);
    void showOverlay();
    bool showsThroughSurface() const;
    void pushFrame();
    void hideSurface();
    void placeWindow(QSize size);
    void checkAPIKey(quint64 press);
    void pasteTranscript(const QString& text);
    // Ends the life of a transaction from finishing_, on the next turn (not inside its own
    // completion).
    void retire(ClipboardTransaction* transaction);

    DictationManager& dictation_;
    AudioInput& audio_;
    APIKeyProvider& keys_;
    Notifier& notifier_;
    ClipboardArbiter& arbiter_;
    KeySynthesizer& keySynthesizer_;
    CursorControl* cursor_;
    Scheduler scheduler_;
    ClipboardTransaction::Timeouts timeouts_;
    std::unique_ptr<DictationOverlayWindow> overlayWindow_;
    OverlaySurfaces* overlays_ = nullptr;
    // Shows the pill in place of its window, made at the first showing; frames go to it at every
    // tick while the pill shows.
    std::unique_ptr<OverlaySurface> surface_;
    QTimer surfaceFrames_;
    // The transaction of the last transcript: it keeps an unfetched transcript on the
    // clipboard until the next one.
    std::unique_ptr<ClipboardTransaction> clipboard_;
    bool pasteRunning_ = false;
    // Earlier transactions whose paste was still under way when a newer transcript came: each
    // lives until its paste ends, so the target fetches the text its paste key asked for.
    std::vector<std::unique_ptr<ClipboardTransaction>> finishing_;
    // Counts presses, so a late answer about the key finds out whether its press is still on.
    quint64 press_ = 0;
    QSet<QString> shortcutFailuresTold_;
};
