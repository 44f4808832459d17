#include "onboarding/VoiceDictationDemo.h"

#include "onboarding/MicrophoneLevelProbe.h"
#include "onboarding/MicrophoneVisualizer.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLog.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

VoiceDictationDemo::VoiceDictationDemo(AudioInput& audio, std::function<QString()> chosenMicrophone,
                                       Scheduler scheduler, QWidget* parent)
    : DemoStepFrame(QStringLiteral("🎙️ Master Voice Dictation"),
                    QStringLiteral("Success! Voice dictation complete."), std::move(scheduler),
                    parent),
      probe_(new MicrophoneLevelProbe(audio, this)), chosenMicrophone_(std::move(chosenMicrophone))
{
    addInstruction(QStringLiteral("1. Press and hold "), QStringLiteral("Ctrl + Alt + Space"),
                   QStringLiteral(" to record"));
    addInstruction(QStringLiteral("2. Speak clearly: \"%1\"")
                       .arg(QString::fromUtf8(sampleSentence).chopped(1)));
    addInstruction(QStringLiteral("3. Release to stop recording"));

    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    level_ = new MicrophoneVisualizer(area);
    hold_ = new OnboardingButton(QString(), area);
    transcriptTitle_ = new QLabel(QStringLiteral("Transcription:"), area);
    transcriptTitle_->setFont(themeSystemFont(12, QFont::DemiBold));
    transcriptTitle_->setAccessibleName(transcriptTitle_->text());
    transcriptLabel_ = new QLabel(area);
    transcriptLabel_->setWordWrap(true);
    transcriptLabel_->setMinimumHeight(22);
    transcriptLabel_->setFont(themeSystemFont(12, QFont::Normal));
    transcriptLabel_->setAccessibleName(QStringLiteral("Transcription"));
    layout->addWidget(level_);
    layout->addWidget(hold_, 0, Qt::AlignHCenter);
    layout->addWidget(transcriptTitle_);
    layout->addWidget(transcriptLabel_);
    setDemoArea(area);

    connect(hold_, &QPushButton::pressed, this, &VoiceDictationDemo::startRecording);
    connect(hold_, &QPushButton::released, this, &VoiceDictationDemo::stopRecording);
    connect(probe_, &MicrophoneLevelProbe::levelChanged, level_, &MicrophoneVisualizer::setLevel);
    updateRecording();
}

bool VoiceDictationDemo::handleRehearsalKey(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier;
        if ((event->modifiers() & chord) != chord)
            return false;
        if (!event->isAutoRepeat() && !isRecording_)
            startRecording();
        return true;
    }
    if (event->type() == QEvent::KeyRelease && isRecording_) {
        // Held keys repeat as release and press pairs; only the real release stops.
        if (!event->isAutoRepeat())
            stopRecording();
        return true;
    }
    return false;
}

void VoiceDictationDemo::startRecording()
{
    if (isRecording_)
        return;
    qCInfo(lcOnboarding) << "🎤 Rehearsal: dictation started";
    isRecording_ = true;
    transcript_.clear();
    transcriptLabel_->clear();
    const quint64 take = ++take_;
    if (!probe_->start(chosenMicrophone_ ? chosenMicrophone_() : QString()))
        level_->setCaption(QStringLiteral("Recording (no microphone level)"));
    const QStringList words = QString::fromUtf8(sampleSentence).split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        later(static_cast<int>(i) * wordIntervalMs, [this, take, word = words.at(i)] {
            if (take != take_)
                return;
            transcript_ = transcript_.isEmpty() ? word : transcript_ + u' ' + word;
            transcriptLabel_->setText(transcript_);
        });
    }
    updateRecording();
}

void VoiceDictationDemo::stopRecording()
{
    if (!isRecording_)
        return;
    qCInfo(lcOnboarding) << "🎤 Rehearsal: dictation stopped";
    isRecording_ = false;
    probe_->stop();
    setShowSuccess(true);
    updateRecording();
}

void VoiceDictationDemo::stepHidden()
{
    stopRecording();
}

void VoiceDictationDemo::updateRecording()
{
    if (isRecording_) {
        if (probe_->isRunning())
            level_->setCaption(QStringLiteral("Recording"));
        hold_->setText(QStringLiteral("🎤 Recording..."));
        hold_->setAccessibleName(QStringLiteral("Recording..."));
    } else {
        level_->setCaption(QStringLiteral("Microphone"));
        level_->setLevel(0);
        hold_->setText(QStringLiteral("Hold to Record (Ctrl + Alt + Space)"));
        hold_->setAccessibleName(QStringLiteral("Hold to Record (Ctrl + Alt + Space)"));
    }
    hold_->updateGeometry();
    themeChanged();
}

void VoiceDictationDemo::themeChanged()
{
    if (!theme())
        return;
    const Theme& t = *theme();
    QColor idle = t.secondaryText();
    idle.setAlphaF(0.25f);
    level_->setColors(isRecording_ ? QColor(0xFF, 0x3B, 0x30) : QColor(0x34, 0xC7, 0x59), idle,
                      t.secondaryText());
    if (isRecording_)
        hold_->setButtonStyle({QColor(0xFF, 0x3B, 0x30), Qt::white, std::nullopt, 16, 40});
    else
        hold_->setButtonStyle({t.cardBackground(), t.primaryText(), t.secondaryText(), 16, 40});
    transcriptTitle_->setStyleSheet(
        QStringLiteral("color: %1;").arg(t.primaryText().name(QColor::HexArgb)));
    transcriptLabel_->setStyleSheet(
        QStringLiteral("color: %1;").arg(t.secondaryText().name(QColor::HexArgb)));
}
