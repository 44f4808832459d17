// Dictation figures on the private desktop (reports numbers; not a test):
//  - latency: from the press of the dictation shortcut (the X key event reaching Quillfen's
//    shortcut handler) to the first buffer of captured sound, through the real shortcut grab,
//    the pill, the session and Qt Multimedia on the desktop's sound server (a sine source that
//    delivers in real time, like a microphone); the time from xdotool sending the key is shown
//    as well;
//  - memory: the peak resident memory above idle while a 10-minute recording (19.2 MB) is
//    uploaded by the transcription client, against the size of the file; and the same upload
//    built in memory the old way, for comparison.
// Run: <build>/tests/bench/dictation/dictation_bench [repetitions]
#include "ai/APIKeyProvider.h"
#include "ai/OpenAITranscriptionClient.h"
#include "ai/OpenAITransport.h"
#include "ai/TranscriptionRequest.h"
#include "capture/ClipboardArbiter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayManager.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "dictation/WavFileWriter.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/freedesktop/QtMultimediaAudioInput.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "support/BenchFigures.h"
#include "support/DesktopSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>

namespace {

DesktopSession& session()
{
    return DesktopSession::process();
}

// A transcription that answers at once with nothing to paste.
class SilentTranscription final : public TranscriptionService {
public:
    void transcribeAudio(const QString&, const TranscriptionOptions&,
                         Completion completion) override
    {
        QTimer::singleShot(0, [completion] { completion(QString()); });
    }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
    QString transcriptionModel() const override { return QStringLiteral("whisper-1"); }
};

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Settles the heap and starts a fresh peak; returns the resident size now, in kB.
qint64 resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKilobytes("VmRSS:");
}

void latency(int repetitions)
{
    // A source that delivers in real time, as a microphone does.
    const auto loaded =
        session().run(QStringLiteral("pactl"),
                      {QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                       QStringLiteral("source_name=bench_microphone"), QStringLiteral("rate=44100"),
                       QStringLiteral("frequency=440")});
    if (!loaded.ok()) {
        std::fprintf(stderr, "could not load the sine source\n");
        return;
    }

    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("quillfen.conf")));
    prefs.setString(QString::fromLatin1(PreferenceKeys::selectedMicrophoneDevice),
                    QStringLiteral("bench_microphone"));
    // Alt+D: openbox keeps Alt+Space.
    prefs.setData(QString::fromLatin1(PreferenceKeys::shortcutDictation),
                  KeyboardShortcutDescriptor{2, 524288, QStringLiteral("d")}.toJsonData());

    QtMultimediaAudioInput audio;
    X11HotkeyBackend hotkeys;
    GlobalHotkeyManager shortcuts(hotkeys, prefs);
    MicrophoneInputSourceManager microphones(audio, prefs);
    SilentTranscription transcription;
    DictationManager dictation(
        audio, transcription, microphones, prefs,
        RecordingStore(dir.filePath(QStringLiteral("recordings")), systemClockSeconds),
        systemClockSeconds, Scheduler());
    FakeCredentialStore credentials;
    APIKeyProvider keys(prefs, credentials, QStringLiteral("sk-bench"));
    FakeNotifier notifier;
    FakePasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard};
    FakeKeySynthesizer synthesizer;
    DictationOverlayManager overlay(dictation, audio, keys, notifier, clipboard, synthesizer,
                                    nullptr);
    QObject::connect(&shortcuts, &GlobalHotkeyManager::dictationStartRequested, &overlay,
                     &DictationOverlayManager::startDictation);
    QObject::connect(&shortcuts, &GlobalHotkeyManager::dictationStopRequested, &overlay,
                     &DictationOverlayManager::stopDictation);
    shortcuts.registerHotkeys();
    if (!shortcuts.isRegistered(GlobalHotkeyManager::dictationId)) {
        std::fprintf(stderr, "could not register Alt+D\n");
        return;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 pressedAt = -1;
    qint64 firstBufferAt = -1;
    QObject::connect(&hotkeys, &HotkeyBackend::pressed, [&](quint32 id) {
        if (id == GlobalHotkeyManager::dictationId)
            pressedAt = clock.nsecsElapsed();
    });
    qint64 recordingAt = -1;
    QObject::connect(&dictation, &DictationManager::recordingStateChanged, [&](RecordingState s) {
        if (s == RecordingState::recording)
            recordingAt = clock.nsecsElapsed();
    });
    QObject::connect(&audio, &AudioInput::samplesCaptured, [&](const QByteArray&) {
        if (firstBufferAt < 0)
            firstBufferAt = clock.nsecsElapsed();
    });

    BenchFigures first;
    BenchFigures later;
    BenchFigures fromXdotool;
    BenchFigures toRecording;
    for (int i = 0; i <= repetitions; ++i) {
        pressedAt = firstBufferAt = -1;
        session().keyDown(QStringLiteral("Alt_L"));
        const qint64 sent = clock.nsecsElapsed(); // xdotool has sent the key and returned
        session().keyDown(QStringLiteral("d"));
        const bool captured = QTest::qWaitFor([&] { return firstBufferAt >= 0; }, 3000);
        QTest::qWait(400);
        session().keyUp(QStringLiteral("d"));
        session().keyUp(QStringLiteral("Alt_L"));
        (void)QTest::qWaitFor([&] { return dictation.recordingState() == RecordingState::idle; },
                              3000);
        QTest::qWait(1200); // the check mark goes
        if (!captured || pressedAt < 0)
            continue;
        (i == 0 ? first : later).ms.append((firstBufferAt - pressedAt) / 1e6);
        toRecording.ms.append((recordingAt - pressedAt) / 1e6);
        fromXdotool.ms.append((firstBufferAt - sent) / 1e6);
    }
    shortcuts.unregisterAllHotkeys();

    std::printf("\nDictation start (%d repetitions)\n", repetitions);
    first.print("key press -> first sound buffer, first time");
    later.print("key press -> first sound buffer", false, "dictation_start");
    toRecording.print("key press -> capture started");
    fromXdotool.print("xdotool keydown sent -> first sound buffer");
}

void memory()
{
    QTemporaryDir dir;
    // Ten minutes of a 16 kHz mono tone.
    const QString path = dir.filePath(QStringLiteral("dictation_1718000000000.wav"));
    {
        WavFileWriter writer;
        writer.open(path, nullptr);
        QByteArray second(2 * 16000, Qt::Uninitialized);
        for (int i = 0; i < 16000; ++i)
            qToLittleEndian(qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 16000.0))),
                            second.data() + 2 * i);
        for (int s = 0; s < 600; ++s)
            writer.write(second, nullptr);
        writer.finish(nullptr);
    }
    const QString tiny = dir.filePath(QStringLiteral("dictation_1.wav"));
    {
        WavFileWriter writer;
        writer.open(tiny, nullptr);
        writer.write(QByteArray(3200, '\0'), nullptr);
        writer.finish(nullptr);
    }
    const qint64 fileBytes = QFileInfo(path).size();

    // The server in a process of its own, so what it receives is not counted here.
    QFile script(dir.filePath(QStringLiteral("script.json")));
    script.open(QIODevice::WriteOnly);
    script.write(R"([{"transcript": "warm"}, {"transcript": "streamed"}, {"transcript": "buffered"},
                     {"transcript": "x"}, {"transcript": "x"}, {"transcript": "x"}])");
    script.close();
    QProcess server;
    server.start(QString::fromLatin1(QUILLFEN_FAKE_OPENAI_SERVER),
                 {QStringLiteral("--script"), script.fileName()});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
        std::fprintf(stderr, "could not start the fake server\n");
        return;
    }
    const QString root = QStringLiteral("http://127.0.0.1:%1/v1")
                             .arg(QString::fromLatin1(server.readLine().trimmed()));

    Preferences prefs(dir.filePath(QStringLiteral("quillfen.conf")));
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), root);
    FakeCredentialStore credentials;
    APIKeyProvider keys(prefs, credentials, QStringLiteral("sk-bench"));
    OpenAITransport transport(prefs);
    OpenAITranscriptionClient service(prefs, transport, keys);
    TranscriptionOptions options;
    options.language = QStringLiteral("en");
    const auto transcribe = [&](const QString& file) {
        std::optional<QString> text;
        bool done = false;
        service.transcribeAudio(file, options, [&](std::optional<QString> t) {
            text = t;
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done; }, 60000);
        return text;
    };

    transcribe(tiny); // networking set up
    const qint64 idle = resetPeak();
    const std::optional<QString> streamed = transcribe(path);
    const qint64 streamedPeak = statusKilobytes("VmHWM:");

    // The same upload with the recording read into memory and the body built as one buffer.
    const qint64 idleAgain = resetPeak();
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray audioBytes = file.readAll();
        const QString boundary = TranscriptionRequest::newBoundary();
        options.model = QStringLiteral("whisper-1");
        const TranscriptionRequest form(QFileInfo(path).fileName(), options, boundary);
        QNetworkRequest request(QUrl(root + QStringLiteral("/audio/transcriptions")));
        request.setRawHeader("Content-Type", form.contentType());
        QNetworkReply* reply =
            OpenAITransport::networkAccess().post(request, form.body(audioBytes));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 60000);
        reply->deleteLater();
    }
    const qint64 bufferedPeak = statusKilobytes("VmHWM:");
    server.kill();
    server.waitForFinished();

    const double mb = 1024.0;
    if (streamed)
        BenchFigures::printSamples("dictation_upload_ratio",
                                   {(streamedPeak - idle) * 1024.0 / double(fileBytes)});
    std::printf("\nUpload of a 10-minute recording (%.1f MB)%s\n", fileBytes / mb / mb,
                streamed ? "" : "  [the upload failed]");
    std::printf("%-46s %6.1f MB above idle (%.2f x the file)\n", "streamed from the file: peak",
                (streamedPeak - idle) / mb, (streamedPeak - idle) * 1024.0 / double(fileBytes));
    std::printf("%-46s %6.1f MB above idle (%.2f x the file)\n", "read whole, body in memory: peak",
                (bufferedPeak - idleAgain) / mb,
                (bufferedPeak - idleAgain) * 1024.0 / double(fileBytes));
}

} // namespace

int main(int argc, char** argv)
{
    DesktopSession::startForProcess();
    session().exportToProcess();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    memory();
    latency(repetitions);
    return 0;
}
