#include "onboarding/MicrophoneLevelProbe.h"

#include "onboarding/OnboardingLog.h"
#include "platform/AudioInput.h"

MicrophoneLevelProbe::MicrophoneLevelProbe(AudioInput& audio, QObject* parent)
    : QObject(parent), audio_(audio), meter_(AudioInput::sampleRate)
{
    connect(&audio_, &AudioInput::samplesCaptured, this, [this](const QByteArray& pcm) {
        if (!running_)
            return;
        const QList<double> levels = meter_.feed(pcm);
        if (!levels.isEmpty())
            emit levelChanged(levels.last());
    });
    connect(&audio_, &AudioInput::captureFailed, this, [this](const QString& reason) {
        if (!running_)
            return;
        running_ = false;
        error_ = reason;
        qCWarning(lcOnboarding).noquote() << "⚠️ Microphone level stopped:" << reason;
        emit levelChanged(0);
        emit failed(reason);
    });
}

MicrophoneLevelProbe::~MicrophoneLevelProbe()
{
    stop();
}

bool MicrophoneLevelProbe::start(const QString& deviceID)
{
    if (running_)
        return true;
    if (audio_.isCapturing()) {
        error_ = QStringLiteral("The microphone is in use.");
        return false;
    }
    meter_.reset();
    QString error;
    if (!audio_.start(deviceID, &error)) {
        error_ = error;
        qCWarning(lcOnboarding).noquote() << "⚠️ Cannot open the microphone:" << error;
        return false;
    }
    error_.clear();
    running_ = true;
    return true;
}

void MicrophoneLevelProbe::stop()
{
    if (!running_)
        return;
    running_ = false;
    audio_.stop();
    emit levelChanged(0);
}
