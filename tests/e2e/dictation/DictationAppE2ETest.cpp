// Dictation with the real quillfen binary on the private desktop: the shortcut held while the
// virtual microphone plays speech made by espeak-ng, the recording uploaded to a local fake
// server, the transcript typed into mousepad through the clipboard, which the user gets back.
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString spokenText = QStringLiteral("Hello from the dictation test.");
constexpr int microphoneRate = DesktopSession::microphoneRate;

class DictationAppE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-dictation-key")));
        watchNotifications();
        ASSERT_TRUE(prepareSpeech(QStringLiteral("Hello from the dictation test")));
        ASSERT_TRUE(openEditor());
    }

    static QByteArray preferences(const QByteArray& more = {})
    {
        return "quillfen_api_base_url=" + server->apiRoot().toUtf8() +
               "\nquillfen_use_custom_api_key=true\n" + more;
    }

    // The app, with a dictation shortcut the window manager leaves free: Alt+D.
    static void startWithFreeShortcut()
    {
        if (app && app->log().contains("Hotkey registered: Alt+D"))
            return;
        app.reset();
        ASSERT_TRUE(QuillfenApp::writePreferences(session(), preferences(dictationOnAltD)));
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->waitForLog("Hotkey registered: Alt+D", 0, 5000))
            << app->log().toStdString();
    }

    // The pill's size while it is on screen; empty when it is not shown.
    static QSize pillSize()
    {
        const auto found =
            session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QStringLiteral("^Quillfen Dictation$")});
        const QByteArray id = found.standardOutput.trimmed().split('\n').value(0).trimmed();
        if (id.isEmpty())
            return {};
        const auto info = session().run(QStringLiteral("xwininfo"),
                                        {QStringLiteral("-id"), QString::fromLatin1(id)});
        static const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
        static const QRegularExpression height(QStringLiteral("Height: (\\d+)"));
        const QString text = QString::fromUtf8(info.standardOutput);
        if (!text.contains(QStringLiteral("IsViewable")))
            return {};
        return {width.match(text).captured(1).toInt(), height.match(text).captured(1).toInt()};
    }

    static QString recordingsFolder()
    {
        return session().environment().value(QStringLiteral("XDG_DATA_HOME")) +
               QStringLiteral("/quillfen/recordings");
    }

    static QString shotsFolder()
    {
        const QString folder =
            QString::fromLatin1(QUILLFEN_BINARY_DIR) + QStringLiteral("/e2e-shots");
        QDir().mkpath(folder);
        return folder;
    }
};

TEST_F(DictationAppE2ETest, AShortcutTakenByTheWindowManagerIsNamedInANotification)
{
    // openbox keeps Alt+Space for its window menu; a user chose it (stored as Quillfen stores a
    // recorded shortcut).
    ASSERT_TRUE(QuillfenApp::writePreferences(
        session(), preferences("quillfen_shortcut_dictation=\"@ByteArray({\\\"keyCode\\\":49,"
                               "\\\"modifiers\\\":524288,\\\"characters\\\":\\\" \\\"})\"\n")));
    monitor->clear();
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(monitor->waitForTitle(QStringLiteral("Dictation shortcut unavailable"), 5000));
    const auto call = monitor->notifyWithTitle(QStringLiteral("Dictation shortcut unavailable"));
    ASSERT_TRUE(call && call->strings.size() >= 4);
    EXPECT_EQ(call->strings.at(3),
              QStringLiteral("Alt+Space is already taken by another application, so dictation "
                             "cannot start with it. Choose another shortcut in Settings, "
                             "Hotkeys."));
    EXPECT_TRUE(app->log().contains("Hotkey registered: Alt+S"));
}

TEST_F(DictationAppE2ETest, HoldSpeakReleaseAndTheTranscriptLandsInTheEditor)
{
    startWithFreeShortcut();
    ASSERT_TRUE(replaceEditorText({}));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    ScriptedResponse answer = ScriptedResponse::transcription(spokenText, 2.0);
    answer.delayMs = 1500; // time to see the spinner
    server->enqueue(answer);
    const int requestsBefore = server->requestCount();

    QElapsedTimer held;
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("d")));
    held.start();
    ASSERT_TRUE(QTest::qWaitFor([] { return pillSize() == QSize(112, 56); }, 3000));

    // Speak; halfway through, the pill shows the level of the voice.
    const qsizetype half = speech.size() / 2 / 2 * 2;
    ASSERT_TRUE(session().playIntoMicrophone(speech.left(half)));
    session().screenshot(shotsFolder() + QStringLiteral("/dictation-recording.png"));
    ASSERT_TRUE(session().playIntoMicrophone(speech.mid(half)));
    QTest::qWait(300);
    ASSERT_TRUE(session().keyUp(QStringLiteral("d")));
    const double heldSeconds = held.elapsed() / 1000.0;
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));

    ASSERT_TRUE(QTest::qWaitFor([] { return pillSize() == QSize(56, 56); }, 3000));
    QTest::qWait(100);
    session().screenshot(shotsFolder() + QStringLiteral("/dictation-processing.png"));

    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 10000));
    const RecordedRequest request = server->requests().at(requestsBefore);
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-e2e-dictation-key");
    EXPECT_EQ(request.formPart("model")->data, "whisper-1");
    EXPECT_EQ(request.formPart("language")->data, "en");
    EXPECT_EQ(request.formPart("response_format")->data, "verbose_json");

    // A 16 kHz mono 16-bit WAV as long as the speech (within what the shortcut was held).
    const auto file = request.formPart("file");
    ASSERT_TRUE(file);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dictation_\\d{13}(-\\d+)?\\.wav$"))
                    .match(QString::fromUtf8(file->fileName))
                    .hasMatch())
        << file->fileName.toStdString();
    EXPECT_EQ(file->contentType, "audio/wav");
    const QByteArray& wav = file->data;
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 20), 1);      // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);      // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u); // 16 kHz
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);     // 16-bit
    const qint64 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    EXPECT_EQ(dataBytes, wav.size() - 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    const double recorded = double(dataBytes) / (16000 * 2);
    const double spoken = double(speech.size()) / (microphoneRate * 2);
    EXPECT_GE(recorded, spoken - 0.15) << recorded << " s recorded, " << spoken << " s spoken";
    EXPECT_LE(recorded, heldSeconds + 0.3) << recorded << " s recorded, held " << heldSeconds;
    double sum = 0;
    const qint64 samples = dataBytes / 2;
    for (qint64 i = 0; i < samples; ++i) {
        const double value = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        sum += value * value;
    }
    EXPECT_GT(std::sqrt(sum / double(samples)), 300) << "the recording is not silence";

    // The transcript in the editor, the user's clipboard back, the recording gone.
    ASSERT_TRUE(QTest::qWaitFor([] { return editorText() == spokenText; }, 10000))
        << editorText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return pillSize().isEmpty(); }, 3000));
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.wav")}).isEmpty());
    EXPECT_FALSE(QFile::permissions(recordingsFolder()) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

TEST_F(DictationAppE2ETest, ADictationDuringAnUploadKeepsTheOlderRecordingAndPastesOnlyItsOwn)
{
    startWithFreeShortcut();
    ASSERT_TRUE(replaceEditorText({}));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    monitor->clear();
    ScriptedResponse slow = ScriptedResponse::transcription(QStringLiteral("Older words."), 2.0);
    slow.delayMs = 6000; // still uploading when the shortcut is pressed again
    server->enqueue(slow);
    server->enqueue(ScriptedResponse::transcription(spokenText, 2.0));
    const int requestsBefore = server->requestCount();
    const qsizetype logBefore = app->log().size();

    const auto dictate = [] {
        ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
        ASSERT_TRUE(session().keyDown(QStringLiteral("d")));
        ASSERT_TRUE(QTest::qWaitFor([] { return pillSize() == QSize(112, 56); }, 3000));
        ASSERT_TRUE(session().playIntoMicrophone(speech));
        QTest::qWait(200);
        ASSERT_TRUE(session().keyUp(QStringLiteral("d")));
        ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    };
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 10000));
    const QByteArray olderFile = server->requests().at(requestsBefore).formPart("file")->fileName;

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(monitor->waitForTitle(QStringLiteral("Dictation not pasted"), 5000));
    const auto told = monitor->notifyWithTitle(QStringLiteral("Dictation not pasted"));
    ASSERT_TRUE(told && told->strings.size() >= 4);
    EXPECT_TRUE(told->strings.at(3).contains(QStringLiteral("Retry Last Dictation")));

    // The newer transcript lands; the older answer, arriving after it, changes nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return editorText() == spokenText; }, 10000))
        << editorText().toStdString();
    ASSERT_TRUE(
        app->waitForLog("Dropping the result of an abandoned transcription", logBefore, 15000))
        << app->log().mid(logBefore).toStdString();
    QTest::qWait(500);
    EXPECT_EQ(editorText(), spokenText);
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000));

    // The older recording stays for "Retry Last Dictation"; the newer one is gone.
    EXPECT_EQ(QDir(recordingsFolder()).entryList({QStringLiteral("*.wav")}),
              QStringList{QString::fromUtf8(olderFile)});
    QDir(recordingsFolder()).remove(QString::fromUtf8(olderFile));
}

TEST_F(DictationAppE2ETest, ATooShortPressSendsNothingAndHidesThePill)
{
    startWithFreeShortcut();
    ASSERT_TRUE(session().activateWindow(editorWindow));
    const int requestsBefore = server->requestCount();
    const qsizetype logBefore = app->log().size();
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("d")));
    QTest::qWait(100);
    ASSERT_TRUE(session().keyUp(QStringLiteral("d")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));

    ASSERT_TRUE(app->waitForLog("Recording too short, cancelling.", logBefore, 3000))
        << app->log().mid(logBefore).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return pillSize().isEmpty(); }, 2000));
    QTest::qWait(1000);
    EXPECT_EQ(server->requestCount(), requestsBefore);
    EXPECT_TRUE(pillSize().isEmpty());
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.wav")}).isEmpty());
}

} // namespace
