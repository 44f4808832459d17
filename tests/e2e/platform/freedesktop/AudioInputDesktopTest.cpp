// The microphones through Qt Multimedia against the private desktop's sound server: its virtual
// microphone (a pipe source fed from a FIFO), a capture at 16 kHz, microphones that come and go.
#include "platform/freedesktop/QtMultimediaAudioInput.h"
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// 44.1 kHz mono s16le, as the virtual microphone takes it: a 440 Hz tone.
QByteArray tone(double seconds, int amplitude)
{
    const int count = int(seconds * 44100);
    QByteArray out(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian(qint16(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 44100.0))),
                        out.data() + 2 * i);
    return out;
}

double rms(const QByteArray& pcm)
{
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += v * v;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// The sound server's clients (one line each).
int soundServerClients(DesktopSession& session)
{
    const auto listed =
        session.run(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients")});
    return listed.ok() ? int(listed.standardOutput.trimmed().split('\n').size()) : -1;
}

TEST(AudioInputDesktopTest, TheSoundServerIsAskedOnlyOnceMicrophonesAreWanted)
{
    // Made at start-up, the input must not connect before anything needs a microphone.
    DesktopSession& session = DesktopSession::process();
    const int before = soundServerClients(session);
    ASSERT_GT(before, 0);
    QtMultimediaAudioInput input;
    EXPECT_EQ(soundServerClients(session), before);
    EXPECT_FALSE(input.inputDevices().isEmpty());
    EXPECT_GT(soundServerClients(session), before);
}

TEST(AudioInputDesktopTest, ListsTheVirtualMicrophoneAndCapturesItAt16kHz)
{
    QtMultimediaAudioInput input;
    const QList<AudioInputDevice> devices = input.inputDevices();
    const auto microphone = std::find_if(devices.begin(), devices.end(), [](const auto& device) {
        return device.deviceID == QLatin1String("quillfen_microphone");
    });
    ASSERT_NE(microphone, devices.end());
    EXPECT_FALSE(microphone->name.isEmpty());
    ASSERT_TRUE(input.defaultInputDevice());
    EXPECT_EQ(input.defaultInputDevice()->deviceID, QStringLiteral("quillfen_microphone"));

    QByteArray captured;
    QObject::connect(&input, &AudioInput::samplesCaptured,
                     [&](const QByteArray& pcm) { captured += pcm; });
    QString error;
    ASSERT_TRUE(input.start(QStringLiteral("quillfen_microphone"), &error)) << error.toStdString();
    EXPECT_TRUE(input.isCapturing());

    // One second of a tone at a quarter of full scale, then a little quiet.
    ASSERT_TRUE(DesktopSession::process().playIntoMicrophone(tone(1.0, 8192)));
    QTest::qWait(300);
    input.stop();
    EXPECT_FALSE(input.isCapturing());

    // Whole 16 kHz samples: at least the second that was played, not three times as much.
    EXPECT_EQ(captured.size() % 2, 0);
    const double seconds = double(captured.size()) / (16000 * 2);
    EXPECT_GE(seconds, 0.9) << seconds;
    EXPECT_LT(seconds, 3.0) << seconds;
    // The tone's RMS (8192 / sqrt 2 = 5793) comes through, resampled.
    EXPECT_GT(rms(captured), 2000);

    // After stop() nothing more arrives.
    const qsizetype after = captured.size();
    ASSERT_TRUE(DesktopSession::process().playIntoMicrophone(tone(0.2, 8192)));
    QTest::qWait(200);
    EXPECT_EQ(captured.size(), after);
}

TEST(AudioInputDesktopTest, AnUnknownDeviceRecordsFromTheDefaultOne)
{
    QtMultimediaAudioInput input;
    QString error;
    ASSERT_TRUE(input.start(QStringLiteral("alsa_input.unplugged-headset"), &error))
        << error.toStdString();
    input.stop();
}

TEST(AudioInputDesktopTest, MicrophonesThatComeAndGoAreFollowed)
{
    DesktopSession& session = DesktopSession::process();
    QtMultimediaAudioInput input;
    QSignalSpy changed(&input, &AudioInput::devicesChanged);
    QSignalSpy failed(&input, &AudioInput::captureFailed);
    // Changes are followed from the first time the list is asked for.
    ASSERT_FALSE(input.inputDevices().isEmpty());

    // A second microphone is plugged in.
    const QString fifo = session.directory() + QStringLiteral("/second-microphone.fifo");
    const auto loaded =
        session.run(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                     QStringLiteral("source_name=quillfen_second_microphone"),
                     QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"),
                     QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    ASSERT_TRUE(loaded.ok()) << loaded.standardError.toStdString();
    const QString module = QString::fromLatin1(loaded.standardOutput.trimmed());
    // Our own watcher hears of it from the sound server, and the toolkit's list (which start()
    // opens devices from) follows a moment later through its own connection.
    const auto listed = [&] {
        bool ours = false;
        for (const AudioInputDevice& device : input.inputDevices())
            ours = ours || device.deviceID == QLatin1String("quillfen_second_microphone");
        bool toolkits = false;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            toolkits = toolkits || device.id() == QByteArray("quillfen_second_microphone");
        return ours && toolkits;
    };
    ASSERT_TRUE(QTest::qWaitFor(listed, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 5000));

    // It is recorded from, then unplugged in the middle of the recording.
    QString error;
    ASSERT_TRUE(input.start(QStringLiteral("quillfen_second_microphone"), &error))
        << error.toStdString();
    const auto unloaded =
        session.run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    ASSERT_TRUE(unloaded.ok()) << unloaded.standardError.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    EXPECT_TRUE(failed.first().first().toString().contains(QStringLiteral("disconnected")) ||
                failed.first().first().toString().contains(QStringLiteral("went away")))
        << failed.first().first().toString().toStdString();
    EXPECT_FALSE(input.isCapturing());
}

} // namespace
