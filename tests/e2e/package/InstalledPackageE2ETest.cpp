// The .deb as a user installs it, with the programs it put in /usr/bin: Alt+S corrects a line in
// a real editor, a second `quillfen --settings` opens the Settings of the running one, and
// --version tells the package's version. scripts/package-install-test.sh installs the package
// before and removes it after; with QUILLFEN_PACKAGE_ROOT set, the package is in that
// throw-away root and its programs run there (chroot), on the private desktop all the same.
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString testKey = QStringLiteral("sk-e2e-package-0123456789");

// How the installed binary is started: itself, or inside the throw-away root.
struct Command {
    QString program;
    QStringList arguments;
};

Command installed(const QStringList& options = {})
{
    const QString installedBinary = QStringLiteral("/usr/bin/quillfen");
    const QString root = qEnvironmentVariable("QUILLFEN_PACKAGE_ROOT");
    if (root.isEmpty())
        return {installedBinary, options};
    return {QStringLiteral("chroot"), QStringList{root, installedBinary} + options};
}

class InstalledPackageE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(testKey));
        ASSERT_TRUE(openEditor());
        // A user who went through the onboarding before: it would keep the shortcuts resting.
        QFile preferences(session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                          QStringLiteral("/quillfen/quillfen.conf"));
        ASSERT_TRUE(preferences.open(QIODevice::Append));
        preferences.write("\nquillfen_has_launched_before=true\nquillfen_onboarding_done=true\n");
        preferences.close();

        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(session().environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(process.get(), &QProcess::readyRead, [] { log += process->readAll(); });
        const Command command = installed();
        process->start(command.program, command.arguments);
        ASSERT_TRUE(process->waitForStarted(5000)) << process->errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([] { return log.contains("Quillfen started"); }, 30000))
            << log.toStdString();
        ASSERT_TRUE(log.contains("Hotkey registered: Alt+S")) << log.toStdString();
        // What runs is the installed program, in the root it was installed in.
        const QString proc = QStringLiteral("/proc/%1/").arg(process->processId());
        const QString variable = qEnvironmentVariable("QUILLFEN_PACKAGE_ROOT");
        const QString root = variable.isEmpty() ? QString() : QDir(variable).canonicalPath();
        EXPECT_EQ(QFileInfo(proc + QStringLiteral("root")).symLinkTarget(),
                  root.isEmpty() ? QStringLiteral("/") : root);
        EXPECT_EQ(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
                  root + QStringLiteral("/usr/bin/quillfen"));
    }

    static void TearDownTestSuite()
    {
        if (process && process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
            EXPECT_TRUE(process->waitForFinished(10000));
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        }
        process.reset();
        QuillfenAppTest::TearDownTestSuite();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- installed quillfen's log ----\n" << log.toStdString() << std::endl;
    }

    // A second `quillfen` with the desktop's environment.
    static DesktopSession::RunResult invoke(const QStringList& options)
    {
        const Command command = installed(options);
        return session().run(command.program, command.arguments, {}, 20000);
    }

    static bool windowShown(const QString& title)
    {
        const auto result = session().run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
        return result.ok() && !result.standardOutput.trimmed().isEmpty();
    }

    static inline std::unique_ptr<QProcess> process;
    static inline QByteArray log;
};

TEST_F(InstalledPackageE2ETest, VersionIsThePackagesVersion)
{
    const auto result = invoke({QStringLiteral("--version")});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.standardOutput, QByteArray("quillfen " QUILLFEN_EXPECTED_VERSION "\n"));
}

TEST_F(InstalledPackageE2ETest, AltSCorrectsTheLine)
{
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Teh cat sat on teh mat")));
    const int requestsBefore = server->requestCount();
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("The cat sat on the mat")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 8000)) << log.toStdString();
    EXPECT_EQ(server->requests().last().header("Authorization"), "Bearer " + testKey.toUtf8());
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return editorText() == QStringLiteral("The cat sat on the mat"); }, 5000))
        << editorText().toStdString();
}

TEST_F(InstalledPackageE2ETest, SecondInvocationOpensTheSettings)
{
    const qsizetype from = log.size();
    const auto second = invoke({QStringLiteral("--settings")});
    EXPECT_TRUE(second.ok()) << second.standardError.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return windowShown(QStringLiteral("Settings")); }, 8000));
    EXPECT_TRUE(QTest::qWaitFor(
        [from] { return log.indexOf("Action requested: settings", from) >= 0; }, 5000))
        << log.mid(from).toStdString();
}

} // namespace
