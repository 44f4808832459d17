#pragma once

#include "dictation/AudioLevelMeter.h"

#include <QObject>
#include <QString>

class AudioInput;

// The live level of one microphone while a window shows it: opens the device on start(),
// measures what it captures, closes it on stop(). Nothing runs between captures.
class MicrophoneLevelProbe final : public QObject {
    Q_OBJECT

public:
    explicit MicrophoneLevelProbe(AudioInput& audio, QObject* parent = nullptr);
    ~MicrophoneLevelProbe() override;

    // Opens the device (empty: the default one). False, with the reason in error(), when it
    // does not open or another capture is running.
    bool start(const QString& deviceID);
    void stop();
    bool isRunning() const { return running_; }
    QString error() const { return error_; }

signals:
    void levelChanged(double level);
    // The device went away while it was measured.
    void failed(const QString& reason);

private:
    AudioInput& audio_;
    AudioLevelMeter meter_;
    bool running_ = false;
    QString error_;
};
