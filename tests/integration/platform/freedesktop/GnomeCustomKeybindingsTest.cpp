// GNOME's custom shortcuts through the real GSettings schemas of gnome-settings-daemon, stored
// in a key file of a private configuration folder (GSETTINGS_BACKEND=keyfile): what we write, the
// user's own entries left alone, and `quillfen --install-gnome-shortcuts` as a user runs it.
#include "platform/freedesktop/GnomeCustomKeybindings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString list = QString::fromLatin1(GnomeCustomKeybindings::listSchema);
const QString entry = QString::fromLatin1(GnomeCustomKeybindings::bindingSchema);
const QString prefix = QString::fromLatin1(GnomeCustomKeybindings::pathPrefix);

// Every GSettings read and write of this process and of the programs it starts goes to a key file
// in this folder; set before the first use of GSettings.
QTemporaryDir& configuration()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        return true;
    }();
    (void)set;
    return dir;
}

// `gsettings` itself, the tool GNOME's own scripts use.
QString gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class GnomeCustomKeybindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration();
        GnomeCustomKeybindings store;
        QString why;
        if (!store.available(&why))
            GTEST_SKIP() << why.toStdString();
    }
};

TEST_F(GnomeCustomKeybindingsTest, OursAreReplacedAndTheUsersOwnStay)
{
    // The user's own shortcut, made in GNOME's settings.
    const QString users = prefix + QStringLiteral("custom0/");
    gsettings({QStringLiteral("set"), entry + u':' + users, QStringLiteral("command"),
               QStringLiteral("'gnome-terminal'")});
    gsettings({QStringLiteral("set"), list, QStringLiteral("custom-keybindings"),
               QStringLiteral("['") + users + QStringLiteral("']")});

    GnomeCustomKeybindings store;
    const QList<KeybindingStore::Binding> first = {
        {QStringLiteral("correct"), QStringLiteral("Quillfen: correct the line"),
         QStringLiteral("<Alt>s"), QStringLiteral("/usr/bin/quillfen --correct")},
        {QStringLiteral("dictate"), QStringLiteral("Quillfen: start or stop dictation"),
         QStringLiteral("<Primary><Alt>space"),
         QStringLiteral("/usr/bin/quillfen --dictate-toggle")},
    };
    ASSERT_TRUE(store.replaceOwn(first));
    EXPECT_EQ(store.own(), first);
    EXPECT_EQ(
        gsettings({QStringLiteral("get"), list, QStringLiteral("custom-keybindings")}),
        QStringLiteral("['%1', '%2quillfen-correct/', '%2quillfen-dictate/']").arg(users, prefix));
    EXPECT_EQ(gsettings({QStringLiteral("get"),
                         entry + u':' + prefix + QStringLiteral("quillfen-dictate/"),
                         QStringLiteral("binding")}),
              QStringLiteral("'<Primary><Alt>space'"));

    // A second install with one shortcut fewer: the one gone leaves nothing behind.
    ASSERT_TRUE(store.replaceOwn({first.at(0)}));
    EXPECT_EQ(store.own(), QList<KeybindingStore::Binding>{first.at(0)});
    EXPECT_EQ(gsettings({QStringLiteral("get"), list, QStringLiteral("custom-keybindings")}),
              QStringLiteral("['%1', '%2quillfen-correct/']").arg(users, prefix));
    EXPECT_EQ(gsettings({QStringLiteral("get"),
                         entry + u':' + prefix + QStringLiteral("quillfen-dictate/"),
                         QStringLiteral("command")}),
              QStringLiteral("''"));
    EXPECT_EQ(gsettings({QStringLiteral("get"), entry + u':' + users, QStringLiteral("command")}),
              QStringLiteral("'gnome-terminal'"));
}

TEST_F(GnomeCustomKeybindingsTest, TheCommandLineInstallsTheCurrentShortcuts)
{
    QProcess quillfen;
    quillfen.start(QStringLiteral(QUILLFEN_APP_BINARY),
                   {QStringLiteral("--install-gnome-shortcuts")});
    ASSERT_TRUE(quillfen.waitForFinished(15000));
    const QString printed = QString::fromUtf8(quillfen.readAllStandardOutput());
    ASSERT_EQ(quillfen.exitCode(), 0) << quillfen.readAllStandardError().toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("<Primary><Alt>space  Quillfen: start or stop "
                                                "dictation")))
        << printed.toStdString();

    // Read as GNOME reads it (this process's settings do not see another's writes at once).
    const auto command = [](const char* id) {
        return gsettings(
            {QStringLiteral("get"),
             entry + u':' + prefix + QStringLiteral("quillfen-%1/").arg(QLatin1String(id)),
             QStringLiteral("command")});
    };
    EXPECT_EQ(command("correct"), QStringLiteral("'" QUILLFEN_APP_BINARY " --correct'"));
    EXPECT_EQ(command("palette"), QStringLiteral("'" QUILLFEN_APP_BINARY " --palette'"));
    // GNOME reports only the press: dictation toggles.
    EXPECT_EQ(command("dictate"), QStringLiteral("'" QUILLFEN_APP_BINARY " --dictate-toggle'"));
    EXPECT_TRUE(gsettings({QStringLiteral("get"), list, QStringLiteral("custom-keybindings")})
                    .contains(prefix + QStringLiteral("quillfen-dictate/")));
}

} // namespace
