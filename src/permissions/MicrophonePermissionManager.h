#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AudioInput;

// Whether Quillfen can record: at least one microphone exists and opens. There is no system
// permission to ask for; the answer is found by opening a microphone briefly when someone asks
// (never on a timer). Main thread only.
class MicrophonePermissionManager final : public QObject {
    Q_OBJECT

public:
    explicit MicrophonePermissionManager(AudioInput& audio, QObject* parent = nullptr);

    // Calls `completion` at once with whether a microphone opens (the default one first, then
    // the others). A capture already running counts as granted and is left alone.
    void requestPermission(const std::function<void(bool granted)>& completion);
    bool isAuthorized();
    // Why the last check failed, in words; empty after a success.
    QString lastFailure() const { return lastFailure_; }

signals:
    // The sound system's microphones changed: the answer may differ now.
    void devicesChanged();

private:
    AudioInput& audio_;
    QString lastFailure_;
};
