// The applications users type in (and a Qt 6 window of the test's own), each driven on the private
// desktop as a user drives it, with the real quillfen binary: Alt+S corrects the line the caret
// ends, Alt+J runs the palette's first prompt on a selected word, a held shortcut dictates into the
// document, and the user's clipboard is theirs again after each run.
//
// Each run prints one line for the compatibility table (scripts/compatibility.sh reads them):
//     QF_MATRIX <application> <run> <ms> <path>
// where ms is the time from the shortcut's release (or Return in the palette) to the text in the
// document and path is how the text was read: "accessibility" or "clipboard" (a copy of the line
// selected with Shift+Home). "clipboard-back" says the user's clipboard came back after all runs.
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// ASCII only (xdotool drops other characters in GTK 4 and KTextEditor). The typo ends the line,
// where no editor's autocorrection looks at it (LibreOffice corrects a word when a space or a
// stop follows it); the line starts with a capital so nothing capitalises it.
const QString typedLine = QStringLiteral("Cats nap on warm mtas");
const QString correctedLine = QStringLiteral("Cats nap on warm mats");
const QString selectedWord = QStringLiteral("warm");
const QString promptAnswer = QStringLiteral("cosy");
const QString promptedLine = QStringLiteral("Cats nap on cosy mats");
const QString spokenText = QStringLiteral("Hello from the dictation test.");

// How the test sees the document's text.
enum class TextSource {
    // The value of the focused element on the accessibility bus.
    Accessibility,
    // The window's title, which the test page keeps equal to the focused field's text (a browser
    // without its accessibility tree built, as Chromium by default).
    PageTitle,
};

struct Application {
    const char* name;
    QString program;
    QStringList arguments;
    // An existing empty file the application is started on, in a directory of the test's own
    // (empty: none). KWrite started on nothing shows a welcome page instead of a document.
    QString file;
    QString windowClass;
    TextSource source = TextSource::Accessibility;
    // The role of the focused element that holds the typed text once the application takes keys.
    QString role;
    // The user's settings, before the start; gets the test's own directory.
    std::function<void(const QString& directory)> prepare;
    // The arguments that depend on the test's own directory (a page to open).
    std::function<QStringList(const QString& directory)> lastArguments;
};

void PrintTo(const Application& application, std::ostream* out)
{
    *out << application.name;
}

// A user who has started LibreOffice before has turned the tip of the day off; without that it
// opens a dialog over the document at every start.
void writeLibreOfficeProfile(const QString&)
{
    const QString directory =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/libreoffice/4/user");
    ASSERT_TRUE(QDir().mkpath(directory));
    QFile file(directory + QStringLiteral("/registrymodifications.xcu"));
    if (file.exists())
        return;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)");
}

// A local page with the three kinds of text field a web page has. The title follows the focused
// field's text and its selection ("text:<text>|<selection>|": a browser trims the title's spaces),
// so the test reads the document without the clipboard and without an accessibility tree.
QStringList writeTestPage(const QString& directory)
{
    const QString path = directory + QStringLiteral("/fields.html");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>empty:||</title></head>
<body>
<textarea id="area" rows="4" cols="60" autofocus></textarea>
<input id="line" size="60">
<div id="rich" contenteditable="true" style="border: 1px solid; min-height: 2em"></div>
<script>
function show() {
  const field = document.activeElement;
  const rich = field.isContentEditable;
  const text = rich ? field.innerText.replace(/\n$/, '') : field.value;
  const selected = rich ? String(window.getSelection())
                        : text.substring(field.selectionStart, field.selectionEnd);
  const title = (text === '' ? 'empty' : 'text') + ':' + text + '|' + selected + '|';
  if (document.title !== title)
    document.title = title;
}
document.getElementById('area').focus();
show();
setInterval(show, 10);
</script>
</body></html>
)");
    return {QStringLiteral("file://") + path};
}

class AppMatrixE2ETest : public QuillfenAppTest, public ::testing::WithParamInterface<Application> {
protected:
    static void SetUpTestSuite()
    {
        // Dictation on Alt+D, as a user would pick where the window manager keeps Alt+Space.
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-matrix-key"), dictationOnAltD));

        ASSERT_TRUE(prepareSpeech(QStringLiteral("Hello from the dictation test")));
    }

    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        server->clearQueue();
        // An app of each application's own: no answer it remembers from another application.
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->waitForLog("Hotkey registered: Alt+D", 0, 5000))
            << app->log().toStdString();
        ASSERT_TRUE(app->log().contains("Hotkey registered: Alt+S")) << app->log().toStdString();
    }

    void TearDown() override
    {
        QuillfenAppTest::TearDown();
        // Launchers such as lowriter hand the window to a process of their own.
        if (window.processIdentifier > 0 && launched &&
            window.processIdentifier != launched->processId())
            ::kill(static_cast<pid_t>(window.processIdentifier), SIGTERM);
        if (launched)
            session().terminate(launched);
    }

    // Starts the application and waits until it takes keys in an empty document.
    void start()
    {
        const Application& application = GetParam();
        if (application.prepare) {
            ASSERT_NO_FATAL_FAILURE(application.prepare(files.path()));
        }
        QStringList arguments = application.arguments;
        if (!application.file.isEmpty()) {
            QFile file(files.filePath(application.file));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            arguments << file.fileName();
        }
        if (application.lastArguments)
            arguments << application.lastArguments(files.path());
        const QList<quint64> earlier = session().windowsOfClass(application.windowClass);
        launched = session().launch(application.program, arguments);
        // A window that has just shown may not be activated yet (Firefox's, once, at its first
        // start): the user clicks the newest of the application's windows until it is active.
        quint64 id = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                id = 0;
                for (const quint64 candidate : session().windowsOfClass(application.windowClass))
                    if (!earlier.contains(candidate))
                        id = candidate;
                return id != 0 && session().activateWindow(id);
            },
            45000))
            << application.name << " did not show a window that could be activated";
        const auto pid = session().run(QStringLiteral("xdotool"),
                                       {QStringLiteral("getwindowpid"), QString::number(id)});
        window = RunningApplication{application.windowClass, application.windowClass,
                                    pid.standardOutput.trimmed().toLongLong(), id};
        // The window shows before the application takes keys (what is typed meanwhile is lost):
        // the user waits for the insertion point in the empty text.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready(); }, 30000))
            << application.name << " shows no empty text with the focus";
        if (application.source == TextSource::PageTitle) {
            // A browser shows the page before it passes keys to it (Firefox opens a tab of its
            // own on the first start): the user types a letter and sees it, then takes it back.
            bool typed = false;
            for (int attempt = 0; attempt < 20 && !typed; ++attempt) {
                ASSERT_TRUE(session().typeText(QStringLiteral("x")));
                typed = waitForText(QStringLiteral("x"), 1000) >= 0;
            }
            ASSERT_TRUE(typed) << application.name << " takes no keys in its page";
            ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
            ASSERT_GE(waitForText(QString(), 5000), 0) << text().toStdString();
        }
    }

    bool ready()
    {
        const Application& application = GetParam();
        if (application.source == TextSource::PageTitle)
            return session().activeWindow() == window.windowId &&
                   windowTitle().startsWith(QStringLiteral("empty:"));
        const auto element = bridge.focusedElement(window);
        return element && element->role() == application.role && element->value() == QString();
    }

    QString windowTitle() const
    {
        return QString::fromUtf8(
            session()
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowname"), QString::number(window.windowId)})
                .standardOutput.trimmed());
    }

    // The focused text as the test sees it; leaves the clipboard alone.
    QString text()
    {
        if (GetParam().source == TextSource::PageTitle) {
            return titleField(1);
        }
        const auto element = bridge.focusedElement(window);
        return element ? element->value().value_or(QString()) : QString();
    }

    // The focused text's selection as the test sees it.
    QString selection()
    {
        if (GetParam().source == TextSource::PageTitle)
            return titleField(2);
        const auto element = bridge.focusedElement(window);
        return element ? element->selectedText().value_or(QString()) : QString();
    }

    // 1: the text, 2: the selection, from the test page's title.
    QString titleField(int field) const
    {
        static const QRegularExpression title(
            QStringLiteral("^(?:empty|text):([^|]*)\\|([^|]*)\\| [-—] "));
        return title.match(windowTitle()).captured(field);
    }

    // Waits until the document shows `expected`; the milliseconds it took, -1 if it did not.
    // Reading LibreOffice's text walks a couple of hundred accessible objects, each a call its
    // main thread answers: the test rests at least as long as its last read took, so it never
    // keeps the application busier than a user's screen reader would.
    qint64 waitForText(const QString& expected, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const qint64 readStarted = clock.elapsed();
            if (text() == expected)
                return clock.elapsed();
            QTest::qWait(static_cast<int>(qMax<qint64>(5, clock.elapsed() - readStarted)));
        }
        return -1;
    }

    void report(const char* run, qint64 ms, const char* path) const
    {
        std::printf("QF_MATRIX %s %s %lld %s\n", GetParam().name, run, static_cast<long long>(ms),
                    path);
        std::fflush(stdout);
    }

    const char* pathOf(qsizetype logFrom) const
    {
        const QByteArray log = app->log().mid(logFrom);
        if (log.contains("Line read through accessibility (no copy)"))
            return "accessibility";
        if (log.contains("Selecting text with Shift+Home"))
            return "clipboard";
        return "unknown";
    }

    // Types the line with its typo into the focused field and presses Alt+S; `ms` is how long
    // the corrected line took to show after the release, -1 when it did not.
    void correctTypedLine(const char* run, qint64* ms, bool* clipboardKept)
    {
        ASSERT_TRUE(session().typeText(typedLine));
        ASSERT_GE(waitForText(typedLine, 5000), 0) << text().toStdString();
        ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
        server->enqueue(ScriptedResponse::chatAnswer(correctedLine));
        const qsizetype logFrom = app->log().size();
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
        *ms = waitForText(correctedLine);
        EXPECT_GE(*ms, 0) << run << ": the document shows: " << text().toStdString();
        if (*ms >= 0)
            report(run, *ms, pathOf(logFrom));
        ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000));
        *clipboardKept = clipboardBack() && *clipboardKept;
        EXPECT_TRUE(*clipboardKept) << "after " << run;
    }

    static qint64 activeWindowPid()
    {
        return session()
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
            .standardOutput.trimmed()
            .toLongLong();
    }

    bool clipboardBack()
    {
        return QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000);
    }

    AtspiAccessibilityBridge bridge;
    RunningApplication window;
    QProcess* launched = nullptr;
    QTemporaryDir files;
};

TEST_P(AppMatrixE2ETest, CorrectionPromptAndDictationLandAndTheClipboardComesBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    bool clipboardKept = true;

    // Alt+S at the end of a line with a typo.
    qint64 corrected = -1;
    ASSERT_NO_FATAL_FAILURE(correctTypedLine("correction", &corrected, &clipboardKept));

    // Alt+J on a selected word, Return runs the first prompt.
    if (corrected < 0) {
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().typeText(correctedLine));
        ASSERT_GE(waitForText(correctedLine, 5000), 0);
    }
    ASSERT_TRUE(session().pressKeys(QStringLiteral("End")));
    for (int i = 0; i < 5; ++i) // " mats"
        ASSERT_TRUE(session().pressKeys(QStringLiteral("Left")));
    for (int i = 0; i < selectedWord.size(); ++i)
        ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Left")));
    // The user sees the word selected before pressing Alt+J (a browser selects a moment after
    // the keys).
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection() == selectedWord; }, 5000))
        << "selected: " << selection().toStdString();
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(promptAnswer));
    const int requests = server->requestCount();
    qsizetype logFrom = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(app->waitForLog("Command palette shown", logFrom, 5000))
        << app->log().mid(logFrom).toStdString();
    // The user sees the palette, then presses Return in it.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return activeWindowPid() == app->process().processId(); }, 3000))
        << "the palette did not take the focus";
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    const qint64 prompted = waitForText(promptedLine);
    EXPECT_GE(prompted, 0) << "the document shows: " << text().toStdString();
    if (prompted >= 0)
        report("prompt", prompted, "-");
    ASSERT_TRUE(server->waitForRequests(requests + 1, 1000));
    EXPECT_EQ(server->requests().at(requests).body.contains(selectedWord.toUtf8()), true);
    clipboardKept = clipboardBack() && clipboardKept;
    EXPECT_TRUE(clipboardKept) << "after the prompt";

    // Dictation at the end of the line.
    if (prompted < 0) {
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().typeText(promptedLine));
        ASSERT_GE(waitForText(promptedLine, 5000), 0);
    }
    ASSERT_TRUE(session().pressKeys(QStringLiteral("End")));
    ASSERT_TRUE(session().typeText(QStringLiteral(" ")));
    ASSERT_GE(waitForText(promptedLine + u' ', 5000), 0);
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::transcription(spokenText, 2.0));
    logFrom = app->log().size();
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("d")));
    ASSERT_TRUE(app->waitForLog("→ recording", logFrom, 3000))
        << app->log().mid(logFrom).toStdString();
    ASSERT_TRUE(session().playIntoMicrophone(speech));
    QTest::qWait(200);
    ASSERT_TRUE(session().keyUp(QStringLiteral("d")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    const qint64 dictated = waitForText(promptedLine + u' ' + spokenText);
    EXPECT_GE(dictated, 0) << "the document shows: " << text().toStdString();
    if (dictated >= 0)
        report("dictation", dictated, "-");
    clipboardKept = clipboardBack() && clipboardKept;
    EXPECT_TRUE(clipboardKept) << "after the dictation";

    // A page's other fields: a one-line input, then an element made editable (Tab from each).
    if (GetParam().source == TextSource::PageTitle) {
        for (const char* run : {"correction-input", "correction-contenteditable"}) {
            ASSERT_TRUE(session().pressKeys(QStringLiteral("Tab")));
            ASSERT_GE(waitForText(QString(), 5000), 0) << run << ": " << text().toStdString();
            qint64 fieldCorrected = -1;
            ASSERT_NO_FATAL_FAILURE(correctTypedLine(run, &fieldCorrected, &clipboardKept));
        }
    }
    if (clipboardKept)
        report("clipboard-back", 0, "-");
}

const Application applications[] = {
    {"gedit",
     QStringLiteral("gedit"),
     {},
     {},
     QStringLiteral("gedit"),
     TextSource::Accessibility,
     QStringLiteral("text"),
     nullptr,
     nullptr},
    {"gnome-text-editor",
     QStringLiteral("gnome-text-editor"),
     {},
     {},
     QStringLiteral("gnome-text-editor"),
     TextSource::Accessibility,
     QStringLiteral("text"),
     nullptr,
     nullptr},
    {"kwrite",
     QStringLiteral("kwrite"),
     {},
     QStringLiteral("notes.txt"),
     QStringLiteral("kwrite"),
     TextSource::Accessibility,
     QStringLiteral("text"),
     nullptr,
     nullptr},
    {"featherpad",
     QStringLiteral("featherpad"),
     {},
     {},
     QStringLiteral("featherpad"),
     TextSource::Accessibility,
     QStringLiteral("text"),
     nullptr,
     nullptr},
    // A Qt 6 Widgets window of the test's own with a plain text editor.
    {"qt6-window",
     QStringLiteral(QUILLFEN_QT6_EDITOR),
     {},
     {},
     QStringLiteral("quillfen_qt6_editor"),
     TextSource::Accessibility,
     QStringLiteral("text"),
     nullptr,
     nullptr},
    {"libreoffice-writer",
     QStringLiteral("lowriter"),
     {},
     {},
     QStringLiteral("libreoffice-writer"),
     TextSource::Accessibility,
     QStringLiteral("paragraph"),
     writeLibreOfficeProfile,
     nullptr},
    // A user's first start, in a home of its own so no other profile is locked or changed.
    {"firefox-esr",
     QStringLiteral("env"),
     {},
     {},
     QStringLiteral("firefox-esr"),
     TextSource::PageTitle,
     {},
     nullptr,
     [](const QString& directory) {
         return QStringList{QStringLiteral("HOME=") + directory, QStringLiteral("firefox-esr")} +
                writeTestPage(directory);
     }},
    // Started without the switch that builds its accessibility tree, as users start it: the
    // line is copied. The CI machine runs the tests as root, where Chromium refuses to start
    // with its sandbox on.
    {"chromium",
     QStringLiteral("chromium"),
     {QStringLiteral("--no-sandbox")},
     {},
     QStringLiteral("chromium"),
     TextSource::PageTitle,
     {},
     nullptr,
     writeTestPage},
};

INSTANTIATE_TEST_SUITE_P(Applications, AppMatrixE2ETest, ::testing::ValuesIn(applications),
                         [](const ::testing::TestParamInfo<Application>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
