// The real quillfen binary and the desktop's autostart entry: an entry the desktop's startup
// settings switched off stays off across Quillfen's start, and the setting shows it off.
#include "support/DesktopSession.h"
#include "support/QuillfenApp.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AutostartE2ETest, AnEntryTheDesktopSwitchedOffStaysOffAtStart)
{
    DesktopSession& session = DesktopSession::process();
    const QString config = session.environment().value(QStringLiteral("XDG_CONFIG_HOME"));
    // Quillfen was set to start at login; then the user switched it off in the desktop's
    // Startup Applications, which keeps the entry with X-GNOME-Autostart-enabled=false.
    ASSERT_TRUE(QuillfenApp::writePreferences(session, "quillfen_launch_at_login=true\n"));
    const QString entryPath = config + QStringLiteral("/autostart/quillfen.desktop");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entryPath).absolutePath()));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Quillfen\n"
                             "Exec=" QUILLFEN_APP_BINARY "\nX-GNOME-Autostart-enabled=false\n";
    {
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(entry), entry.size());
    }

    QuillfenApp app(session);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog("Hotkey registered", 0, 10000)) << app.log().toStdString();
    ASSERT_TRUE(app.stop()) << app.log().toStdString();

    EXPECT_EQ(readFile(entryPath), entry) << "the desktop's choice is left as it was";
    const QSettings stored(config + QStringLiteral("/quillfen/quillfen.conf"),
                           QSettings::IniFormat);
    EXPECT_EQ(stored.status(), QSettings::NoError);
    EXPECT_EQ(stored.value(QStringLiteral("quillfen_launch_at_login")).toString(),
              QStringLiteral("false"));
}

} // namespace
