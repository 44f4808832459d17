// A selection in a web page's text, captured from a real browser: Firefox reports the page as one
// text whose links and paragraphs are stood in for by U+FFFC, so that text is not what the user
// selected; the capture must give the words themselves.
#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/CaptureWait.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

DesktopSession& session()
{
    return DesktopSession::process();
}

using EventLoopWait::eventually;

TEST(WebPageCaptureTest, SelectedWordsOfAPageAreCapturedAsWords)
{
    QTemporaryDir files;
    QFile page(files.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><html><head><title>page</title></head><body style='font-size:40px'>"
               "<p id='words'>Selected words here</p><p>A <a href='#x'>link</a> after.</p>"
               "</body></html>");
    page.close();
    ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("profile")));
    const QList<quint64> earlier = session().windowsOfClass(QStringLiteral("firefox-esr"));
    QProcess* browser =
        session().launch(QStringLiteral("firefox-esr"),
                         {QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                          files.filePath(QStringLiteral("profile")),
                          QUrl::fromLocalFile(page.fileName()).toString()});
    quint64 window = 0;
    ASSERT_TRUE(eventually(
        [&] {
            for (const quint64 candidate : session().windowsOfClass(QStringLiteral("firefox-esr")))
                if (!earlier.contains(candidate))
                    window = candidate;
            return window != 0;
        },
        60000, 200))
        << "Firefox showed no window";
    ASSERT_TRUE(session().activateWindow(window));

    X11Workspace workspace;
    AtspiAccessibilityBridge accessibility;
    X11Pasteboard pasteboard;
    X11KeySynthesizer keys;
    ClipboardArbiter clipboard(pasteboard);
    AccessibilityManager manager(workspace, accessibility, clipboard, keys);

    // The page has loaded once its title is the window's and its document is on the bus; the
    // user then selects the first paragraph's words with a double click.
    ASSERT_TRUE(eventually(
        [&] {
            const auto name =
                session().run(QStringLiteral("xdotool"),
                              {QStringLiteral("getwindowname"), QString::number(window)});
            if (!name.standardOutput.startsWith("page"))
                return false;
            const auto frontmost = workspace.frontmostApplication();
            const auto element = frontmost ? accessibility.focusedElement(*frontmost) : nullptr;
            return element && element->role() == QStringLiteral("document web");
        },
        30000, 200));
    ASSERT_TRUE(
        session()
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                  QStringLiteral("60"), QStringLiteral("140"), QStringLiteral("click"),
                  QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")})
            .ok());
    ASSERT_TRUE(eventually([&] {
        const auto primary = session().run(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
        return !primary.standardOutput.trimmed().isEmpty();
    }));
    const QString selected = QString::fromUtf8(
        session()
            .run(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")})
            .standardOutput);

    ASSERT_TRUE(CaptureWait::capture(manager));
    ASSERT_TRUE(manager.lastSelectedTextInfo());
    EXPECT_FALSE(manager.lastSelectedTextInfo()->text.contains(QChar(0xfffc)));
    EXPECT_EQ(manager.lastSelectedTextInfo()->text.trimmed(), selected.trimmed());
    session().terminate(browser);
}

} // namespace
