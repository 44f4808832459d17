#include "support/QuillfenApp.h"

#include "support/DesktopSession.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {
QByteArray userImage()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray userText("the user's clipboard");
} // namespace

QuillfenApp::QuillfenApp(DesktopSession& session) : m_session(session) {}

QuillfenApp::~QuillfenApp()
{
    if (m_process)
        stop();
}

bool QuillfenApp::writePreferences(DesktopSession& session, const QByteArray& lines)
{
    const QString dir = session.environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                        QStringLiteral("/quillfen");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/quillfen.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("[General]\n" + lines);
    return true;
}

bool QuillfenApp::storeKey(DesktopSession& session, const QString& key)
{
    return session
        .run(QStringLiteral("secret-tool"),
             {QStringLiteral("store"), QStringLiteral("--label=Quillfen API key"),
              QStringLiteral("server"), QStringLiteral("com.quillfen.openai"),
              QStringLiteral("user"), QStringLiteral("user_api_key"), QStringLiteral("type"),
              QStringLiteral("plaintext")},
             key.toUtf8())
        .ok();
}

bool QuillfenApp::start(bool tourDone)
{
    if (tourDone) {
        // A user who went through the onboarding already: it would otherwise open at the first
        // start and keep the shortcuts resting.
        const QString dir = m_session.environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                            QStringLiteral("/quillfen");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/quillfen.conf"));
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray text = file.readAll();
        QByteArray add;
        if (!text.contains("[General]"))
            add += "[General]\n";
        else if (!text.endsWith('\n'))
            add += "\n";
        for (const char* key : {"quillfen_has_launched_before", "quillfen_onboarding_done"})
            if (!text.contains(key))
                add += QByteArray(key) + "=true\n";
        file.seek(text.size());
        file.write(add);
        file.close();
    }
    m_process = std::make_unique<QProcess>();
    m_sanitizerReportChecked = false;
    QProcessEnvironment environment = m_session.environment();
    // Detailed logs of the app under test when the test run asks for them.
    if (qEnvironmentVariableIsSet("QUILLFEN_APP_LOGGING_RULES"))
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           qEnvironmentVariable("QUILLFEN_APP_LOGGING_RULES"));
    // In the sanitizer build: memory errors and undefined behaviour in the app fail the test
    // (see stop()), leaks at its exit are not looked for. What the app holds at exit is Qt's
    // process-wide caches (fontconfig patterns of fallback fonts, the network thread's
    // connection cache), and Debian's Qt has no frame pointers, so their stacks end inside Qt
    // and cannot be told from ours. Our classes' lifetimes are leak-checked in the unit,
    // integration and end-to-end test programs themselves.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":detect_leaks=0"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead,
                     [this] { m_log += m_process->readAll(); });
    m_process->start(QString::fromLatin1(QUILLFEN_APP_BINARY), {});
    return m_process->waitForStarted(5000) &&
           QTest::qWaitFor([this] { return m_log.contains("Quillfen started"); }, 20000);
}

bool QuillfenApp::waitForExit(int timeoutMs)
{
    return m_process &&
           (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs));
}

bool QuillfenApp::stop()
{
    if (!m_process)
        return false;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        m_process->waitForFinished(10000);
    }
    m_log += m_process->readAll();
    // In the sanitizer build the app writes what the sanitizers found into its output (leaks
    // when it exits): a finding fails the test that ran it, once.
    if (m_process->state() == QProcess::NotRunning && !m_sanitizerReportChecked) {
        m_sanitizerReportChecked = true;
        for (const char* marker :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            const qsizetype at = m_log.indexOf(marker);
            if (at >= 0)
                ADD_FAILURE() << "the app's sanitizer report:\n"
                              << m_log.mid(std::max<qsizetype>(0, at - 200), 6000).toStdString();
        }
    }
    return m_process->state() == QProcess::NotRunning &&
           m_process->exitStatus() == QProcess::NormalExit;
}

bool QuillfenApp::waitForLog(const QByteArray& line, qsizetype from, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_log.indexOf(line, from) >= 0; }, timeoutMs);
}

bool QuillfenApp::setUserClipboard(DesktopSession& session)
{
    if (session.isWayland())
        return session.setClipboardFromOtherProcess({{QStringLiteral("text/plain"), userText}});
    return session.setClipboardFromOtherProcess(
        {{QStringLiteral("text/plain"), userText}, {QStringLiteral("image/png"), userImage()}});
}

bool QuillfenApp::userClipboardKept(DesktopSession& session)
{
    return session.clipboardText() == QString::fromUtf8(userText) &&
           (session.isWayland() ||
            session.clipboardData(QStringLiteral("image/png")) == userImage());
}

bool QuillfenApp::setUserImageClipboard(DesktopSession& session)
{
    return session.setClipboardFromOtherProcess({{QStringLiteral("image/png"), userImage()}});
}

bool QuillfenApp::userImageClipboardKept(DesktopSession& session)
{
    return session.clipboardTargets().contains(QStringLiteral("image/png")) &&
           session.clipboardData(QStringLiteral("image/png")) == userImage();
}
