#include "dictation/DictationOverlayManager.h"

#include "ai/APIKeyProvider.h"
#include "capture/ClipboardArbiter.h"
#include "capture/KeyChord.h"
#include "core/UserText.h"
#include "dictation/DictationLog.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayWindow.h"
#include "dictation/WaveformView.h"
#include "platform/AudioInput.h"
#include "platform/CursorControl.h"
#include "platform/KeySynthesizer.h"
#include "platform/Notifier.h"
#include "platform/OverlaySurfaces.h"
#include "ui/WidgetFrame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int surfaceFrameIntervalMs = 16;
} // namespace

DictationOverlayManager::DictationOverlayManager(
    DictationManager& dictation, AudioInput& audio, APIKeyProvider& keys, Notifier& notifier,
    ClipboardArbiter& clipboard, KeySynthesizer& keySynthesizer, CursorControl* cursor,
    Scheduler scheduler, ClipboardTransaction::Timeouts timeouts, QObject* parent)
    : QObject(parent), dictation_(dictation), audio_(audio), keys_(keys), notifier_(notifier),
      arbiter_(clipboard), keySynthesizer_(keySynthesizer), cursor_(cursor),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this)), timeouts_(timeouts)
{
    surfaceFrames_.setInterval(surfaceFrameIntervalMs);
    connect(&surfaceFrames_, &QTimer::timeout, this, &DictationOverlayManager::pushFrame);
    connect(&dictation_, &DictationManager::dictationDidStartRecording, this,
            &DictationOverlayManager::dictationDidStartRecording);
    connect(&dictation_, &DictationManager::dictationDidStopRecording, this,
            &DictationOverlayManager::dictationDidStopRecording);
    connect(&dictation_, &DictationManager::dictationDidUpdateAudioLevel, this,
            &DictationOverlayManager::dictationDidUpdateAudioLevel);
    connect(&dictation_, &DictationManager::dictationDidTranscribe, this,
            &DictationOverlayManager::dictationDidTranscribe);
    connect(&dictation_, &DictationManager::dictationDidFail, this,
            &DictationOverlayManager::dictationDidFail);
    connect(&dictation_, &DictationManager::dictationDidCancel, this,
            &DictationOverlayManager::dictationDidCancel);
    connect(&dictation_, &DictationManager::dictationDidStopEarly, this,
            &DictationOverlayManager::dictationDidStopEarly);
    connect(&dictation_, &DictationManager::dictationDidSetAsidePrevious, this,
            &DictationOverlayManager::dictationDidSetAsidePrevious);
}

DictationOverlayManager::~DictationOverlayManager() = default;

bool DictationOverlayManager::showsThroughSurface() const
{
    return cursor_ && !cursor_->unfocusedOverlaysSupported() && overlays_ && overlays_->available();
}

DictationOverlayWindow* DictationOverlayManager::overlayWindow()
{
    // Made on first use: a Quillfen that never dictates never pays for the window and the fonts
    // of its drawing.
    if (!overlayWindow_) {
        qCInfo(lcDictation) << "[OVERLAY] Setting up overlay window for the first time.";
        overlayWindow_ = std::make_unique<DictationOverlayWindow>(scheduler_);
    }
    return overlayWindow_.get();
}

void DictationOverlayManager::pushFrame()
{
    if (surface_ && overlayWindow_ && overlayWindow_->isVisible())
        surface_->showFrame(WidgetFrame::render(*overlayWindow_), overlayWindow_->pos());
}

WaveformView* DictationOverlayManager::waveformView()
{
    return overlayWindow()->waveformView();
}

void DictationOverlayManager::startDictation()
{
    qCInfo(lcDictation) << "🎤 Starting dictation overlay...";
    const RecordingState state = dictation_.recordingState();
    if (state == RecordingState::recording || state == RecordingState::processing) {
        // Refused (and logged) by the session; the pill goes on showing the dictation under way.
        dictation_.startRecording();
        return;
    }
    if (audio_.inputDevices().isEmpty()) {
        qCWarning(lcDictation) << "❌ Dictation unavailable: no microphone is connected";
        showDictationError(QString::fromLatin1(DictationManager::unavailableMessage));
        return;
    }

    const quint64 press = ++press_;
    placeWindow(recordingSize);
    waveformView()->resetView();
    // The microphone first, the pill right after: the first words are not lost to drawing.
    dictation_.startRecording();
    if (dictation_.recordingState() != RecordingState::recording)
        return;
    showOverlay();
    // The key comes from the keyring, which may take a moment: the recording does not wait for
    // it, and is dropped when there is no key.
    checkAPIKey(press);
}

void DictationOverlayManager::checkAPIKey(quint64 press)
{
    QPointer<DictationOverlayManager> self(this);
    keys_.currentAPIKey([self, press](const APIKeyProvider::KeyChoice& choice) {
        if (!self || self->press_ != press || !choice.key.isEmpty())
            return;
        qCWarning(lcDictation).noquote()
            << (choice.keyringFailure
                    ? QStringLiteral(
                          "❌ Dictation unavailable: the keyring did not give the API key")
                    : QStringLiteral("❌ Dictation unavailable: no API key is set up"));
        self->dictation_.cancelRecording();
        self->showDictationError(QString::fromLatin1(DictationManager::unavailableMessage));
    });
}

void DictationOverlayManager::stopDictation()
{
    qCInfo(lcDictation) << "🛑 Stopping dictation overlay...";
    dictation_.stopRecording();
}

void DictationOverlayManager::placeWindow(QSize size)
{
    QScreen* screen = nullptr;
    // Where the pointer is not known (a Wayland client learns it only over its own windows),
    // the primary screen rather than a stale place.
    if (cursor_ && cursor_->pointerPositionKnown())
        screen = QGuiApplication::screenAt(cursor_->pointerPosition());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    overlayWindow()->setShapedToOutline(cursor_ && !cursor_->translucentWindowsSupported());
    overlayWindow()->place(size, screen->geometry());
}

void DictationOverlayManager::showOverlay()
{
    if (showsThroughSurface()) {
        if (!surface_)
            surface_ = overlays_->create();
        if (surface_) {
            // Drawn and animated offscreen; the surface shows it.
            overlayWindow()->setAttribute(Qt::WA_DontShowOnScreen);
            overlayWindow()->show();
            pushFrame();
            surfaceFrames_.start();
            qCInfo(lcDictation) << "✅ Dictation overlay shown on an overlay surface";
            return;
        }
    }
    if (cursor_ && !cursor_->unfocusedOverlaysSupported()) {
        // It would take the focus from the field the transcript is for.
        qCInfo(lcDictation) << "ℹ️ This desktop cannot show the dictation pill without taking "
                               "the focus: dictation runs without it";
        return;
    }
    overlayWindow()->show();
    overlayWindow()->raise();
    qCInfo(lcDictation) << "✅ Dictation overlay shown (forced to front)";
}

void DictationOverlayManager::hideOverlay()
{
    qCInfo(lcDictation) << "[OVERLAY] hideOverlay called.";
    hideSurface();
    if (overlayWindow_) {
        overlayWindow_->waveformView()->resetView();
        overlayWindow_->hide();
    }
    qCInfo(lcDictation) << "✅ Dictation overlay hidden";
}

void DictationOverlayManager::showDictationError(const QString& message)
{
    qCInfo(lcDictation).noquote() << "🔔 " + QString::fromLatin1(errorTitle) + ": " + message;
    notifier_.notify(QString::fromLatin1(errorTitle), message);
    hideOverlay();
}

void DictationOverlayManager::retryLastDictation()
{
    if (dictation_.recordingState() != RecordingState::idle ||
        !dictation_.canRetryLastDictation()) {
        qCInfo(lcDictation) << "ℹ️ Nothing to send again now";
        return;
    }
    ++press_;
    placeWindow(processingSize);
    waveformView()->resetView();
    waveformView()->setState(WaveformView::ViewState::processing);
    showOverlay();
    dictation_.retryLastDictation();
}

void DictationOverlayManager::dictationShortcutUnavailable(const QString& reason)
{
    if (shortcutFailuresTold_.contains(reason))
        return;
    shortcutFailuresTold_.insert(reason);
    const QString message =
        reason + QStringLiteral(", so dictation cannot start with it. Choose another shortcut "
                                "in Settings, Hotkeys.");
    qCWarning(lcDictation).noquote() << "🔔 " + message;
    notifier_.notify(QStringLiteral("Dictation shortcut unavailable"), message);
}

void DictationOverlayManager::applicationWillTerminate()
{
    ++press_;
    dictation_.shutDown();
    clipboard_.reset();
    pasteRunning_ = false;
    finishing_.clear();
    hideSurface();
    if (overlayWindow_) {
        overlayWindow_->waveformView()->resetView();
        overlayWindow_->hide();
    }
}

void DictationOverlayManager::dictationDidStartRecording()
{
    waveformView()->setState(WaveformView::ViewState::recording);
}

void DictationOverlayManager::dictationDidStopRecording()
{
    placeWindow(processingSize);
    waveformView()->setState(WaveformView::ViewState::processing);
}

void DictationOverlayManager::dictationDidUpdateAudioLevel(double level)
{
    waveformView()->updateAudioLevel(level);
}

void DictationOverlayManager::dictationDidTranscribe(const QString& text)
{
    placeWindow(processingSize);
    pasteTranscript(text);
    QPointer<DictationOverlayManager> self(this);
    waveformView()->showFinished([self] {
        if (self)
            self->hideOverlay();
    });
}

void DictationOverlayManager::pasteTranscript(const QString& text)
{
    if (text.isEmpty()) {
        qCInfo(lcDictation) << "ℹ️ The transcript is empty; nothing to paste";
        return;
    }
    qCDebug(lcDictation).noquote() << "📝 Transcript: " + text;
    // Ending a paste still under way would put the user's clipboard back while the target may
    // still fetch, and it would paste that (or this transcript) in place of its own text. It
    // goes on; this paste waits its turn for the clipboard.
    if (clipboard_ && pasteRunning_)
        finishing_.push_back(std::move(clipboard_));
    clipboard_ =
        std::make_unique<ClipboardTransaction>(arbiter_, keySynthesizer_, scheduler_, timeouts_);
    ClipboardTransaction* transaction = clipboard_.get();
    pasteRunning_ = false;

    if (keySynthesizer_.targetIsTerminal() && UserText::hasControlCharacters(text)) {
        qCWarning(lcDictation) << "🚫 The transcript holds a line break or a control character; "
                                  "not pasting it into a terminal";
        transaction->leaveText(text);
        notifier_.notify(QStringLiteral("Dictation not pasted"),
                         QStringLiteral("The transcript has a line break, which would run a "
                                        "command in the terminal, so it was not pasted. It is on "
                                        "the clipboard."));
        return;
    }

    QPointer<DictationOverlayManager> self(this);
    pasteRunning_ = true;
    transaction->paste(
        text, KeyChord::paste(),
        [self, transaction, text](ClipboardTransaction::PasteOutcome outcome) {
            if (!self)
                return;
            if (transaction == self->clipboard_.get())
                self->pasteRunning_ = false;
            else
                self->retire(transaction);
            switch (outcome) {
            case ClipboardTransaction::PasteOutcome::served:
                qCInfo(lcDictation) << "✅ Transcript pasted";
                break;
            case ClipboardTransaction::PasteOutcome::notPosted:
                transaction->leaveText(text);
                [[fallthrough]];
            case ClipboardTransaction::PasteOutcome::notFetched:
                qCWarning(lcDictation) << "❌ The transcript could not be pasted; it is left on "
                                          "the clipboard";
                self->notifier_.notify(QStringLiteral("Dictation not pasted"),
                                       QStringLiteral("The application did not take the "
                                                      "transcript. It is on the clipboard: paste "
                                                      "it with Ctrl+V."));
                break;
            case ClipboardTransaction::PasteOutcome::refused:
                qCWarning(lcDictation) << "❌ The clipboard could not be used for the transcript";
                self->notifier_.notify(
                    QStringLiteral("Dictation not pasted"),
                    ClipboardTransaction::message(
                        transaction->refusal().value_or(ClipboardTransaction::Refusal::busy)));
                break;
            }
            emit self->transcriptPasted(outcome);
            if (self && outcome == ClipboardTransaction::PasteOutcome::served)
                emit self->transcriptInserted(text);
        });
}

void DictationOverlayManager::retire(ClipboardTransaction* transaction)
{
    QPointer<DictationOverlayManager> self(this);
    scheduler_(0, [self, transaction] {
        if (!self)
            return;
        std::erase_if(self->finishing_, [transaction](const auto& finishing) {
            return finishing.get() == transaction;
        });
    });
}

void DictationOverlayManager::dictationDidFail(const QString& message)
{
    showDictationError(message);
}

void DictationOverlayManager::dictationDidCancel()
{
    hideOverlay();
}

void DictationOverlayManager::dictationDidStopEarly(const QString& message)
{
    qCInfo(lcDictation).noquote() << "🔔 Dictation: " + message;
    notifier_.notify(QStringLiteral("Dictation"), message);
}

void DictationOverlayManager::dictationDidSetAsidePrevious(const QString& message)
{
    // The pill now belongs to the new recording; only the notification speaks of the old one.
    qCInfo(lcDictation).noquote() << "🔔 Dictation not pasted: " + message;
    notifier_.notify(QStringLiteral("Dictation not pasted"), message);
}

void DictationOverlayManager::hideSurface()
{
    surfaceFrames_.stop();
    if (surface_)
        surface_->hide();
}
