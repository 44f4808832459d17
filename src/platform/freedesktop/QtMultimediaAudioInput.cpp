#include "platform/freedesktop/QtMultimediaAudioInput.h"

#include "platform/freedesktop/DesktopLog.h"
#include "platform/freedesktop/PulseSourceWatcher.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace {
AudioInputDevice toDevice(const QAudioDevice& device)
{
    return {QString::fromUtf8(device.id()), device.description()};
}

QAudioFormat captureFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioInput::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the device stopped delivering sound");
    case QAudio::UnderrunError:
        return QStringLiteral("the sound server fell behind");
    case QAudio::FatalError:
        return QStringLiteral("the device or the sound server went away");
    }
    return QStringLiteral("unknown error");
}
} // namespace

QtMultimediaAudioInput::QtMultimediaAudioInput(QObject* parent)
{
    setParent(parent);
    fetchTimer_.setInterval(fragmentMs);
    connect(&fetchTimer_, &QTimer::timeout, this, &QtMultimediaAudioInput::drain);
}

void QtMultimediaAudioInput::watchDevices()
{
    if (watcher_)
        return;
    // The sound server is asked on first use, not at start-up: each of the two connections
    // waits for the server's handshake.
    devices_ = new QMediaDevices(this);
    watcher_ = new PulseSourceWatcher(this);
    // Whichever tells first; later Qt versions signal changes themselves.
    connect(devices_, &QMediaDevices::audioInputsChanged, this,
            &QtMultimediaAudioInput::devicesChangedElsewhere);
    connect(watcher_, &PulseSourceWatcher::sourcesChanged, this,
            &QtMultimediaAudioInput::devicesChangedElsewhere);
}

void QtMultimediaAudioInput::devicesChangedElsewhere()
{
    checkDeviceStillPresent();
    emit devicesChanged();
}

QtMultimediaAudioInput::~QtMultimediaAudioInput()
{
    endCapture();
}

QList<AudioInputDevice> QtMultimediaAudioInput::inputDevices()
{
    watchDevices();
    if (watcher_->isReady())
        return watcher_->sources();
    QList<AudioInputDevice> list;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        list.append(toDevice(device));
    return list;
}

std::optional<AudioInputDevice> QtMultimediaAudioInput::defaultInputDevice()
{
    watchDevices();
    if (watcher_->isReady())
        return watcher_->defaultSource();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return std::nullopt;
    return toDevice(device);
}

bool QtMultimediaAudioInput::start(const QString& deviceID, QString* error)
{
    endCapture();
    // A capture whose device goes away must hear of it.
    watchDevices();
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };

    QAudioDevice device;
    if (!deviceID.isEmpty()) {
        for (const QAudioDevice& candidate : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(candidate.id()) == deviceID) {
                device = candidate;
                break;
            }
        }
        if (device.isNull())
            qCInfo(lcDesktop).noquote()
                << "🎤 The chosen microphone " + deviceID + " is not connected; using the default";
    }
    if (device.isNull())
        device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return fail(QStringLiteral("no microphone is connected"));

    const QAudioFormat format = captureFormat();
    if (!device.isFormatSupported(format))
        return fail(
            QStringLiteral("%1 cannot record 16 kHz mono 16-bit sound").arg(device.description()));

    auto source = std::make_unique<QAudioSource>(device, format);
    source->setBufferSize(format.bytesForDuration(fragmentMs * 1000));
    QIODevice* stream = source->start();
    if (!stream || source->error() != QAudio::NoError)
        return fail(QStringLiteral("%1 did not open (%2)")
                        .arg(device.description(), describe(source->error())));

    source_ = std::move(source);
    stream_ = stream;
    device_ = device;
    connect(stream, &QIODevice::readyRead, this, &QtMultimediaAudioInput::drain);
    fetchTimer_.start();
    connect(source_.get(), &QAudioSource::stateChanged, this,
            &QtMultimediaAudioInput::sourceStateChanged);
    qCInfo(lcDesktop).noquote() << "🎤 Capturing from " + device.description();
    return true;
}

void QtMultimediaAudioInput::drain()
{
    if (!stream_)
        return;
    // Whole samples only; an odd byte waits for its other half.
    QByteArray pcm = partialSample_ + stream_->readAll();
    partialSample_ = pcm.size() % 2 ? pcm.right(1) : QByteArray();
    pcm.chop(partialSample_.size());
    if (!pcm.isEmpty())
        emit samplesCaptured(pcm);
}

void QtMultimediaAudioInput::stop()
{
    if (!source_)
        return;
    drain();
    endCapture();
}

void QtMultimediaAudioInput::endCapture()
{
    if (!source_)
        return;
    // Released first, so that the state change of the stop is not taken for a failure.
    fetchTimer_.stop();
    partialSample_.clear();
    std::unique_ptr<QAudioSource> source = std::move(source_);
    source->disconnect(this);
    if (stream_)
        stream_->disconnect(this);
    stream_ = nullptr;
    source->stop();
    device_ = QAudioDevice();
}

void QtMultimediaAudioInput::sourceStateChanged()
{
    if (!source_ || source_->error() == QAudio::NoError ||
        source_->error() == QAudio::UnderrunError)
        return;
    const QString reason =
        QStringLiteral("%1: %2").arg(device_.description(), describe(source_->error()));
    qCWarning(lcDesktop).noquote() << "❌ Microphone failure: " + reason;
    drain();
    endCapture();
    emit captureFailed(reason);
}

void QtMultimediaAudioInput::checkDeviceStillPresent()
{
    if (!source_)
        return;
    for (const AudioInputDevice& candidate : inputDevices()) {
        if (candidate.deviceID.toUtf8() == device_.id())
            return;
    }
    const QString reason = device_.description() + QStringLiteral(" was disconnected");
    qCWarning(lcDesktop).noquote() << "❌ " + reason;
    drain();
    endCapture();
    emit captureFailed(reason);
}
