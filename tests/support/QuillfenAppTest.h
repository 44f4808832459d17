#pragma once

#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/NotificationMonitor.h"
#include "support/QuillfenApp.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The fixture of a desktop test suite that drives the real quillfen binary: the fake AI server it
// talks to, a user whose preferences point at it, an editor window to work in, the notifications
// the app sends, speech for the virtual microphone and the app itself. A suite's
// SetUpTestSuite() takes the steps it needs, each under ASSERT_TRUE; a suite with more to end
// calls QuillfenAppTest::TearDownTestSuite() from its own. A failed test prints the app's log.
class QuillfenAppTest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    // A preferences line that moves dictation to Alt+D, stored the way Quillfen stores a recorded
    // shortcut: what a user picks where the window manager keeps Alt+Space.
    static inline const QByteArray dictationOnAltD =
        "quillfen_shortcut_dictation=\"@ByteArray({\\\"keyCode\\\":2,"
        "\\\"modifiers\\\":524288,\\\"characters\\\":\\\"d\\\"})\"\n";

    // Starts the fake AI server and writes the preferences of a user pointed at it, followed by
    // `moreLines`. With a key the user has their own, stored in the desktop's Secret Service;
    // without one they have none yet.
    static ::testing::AssertionResult startServerForUser(const QString& key,
                                                         const QByteArray& moreLines = {});
    // Opens mousepad and keeps its window in editorWindow (on Wayland: its process; editorWindow
    // is 0 there).
    static ::testing::AssertionResult openEditor();
    // Makes the editor's window the active one and waits until it is (on Wayland, asking KWin
    // through its scripting interface, as nothing else may activate another client's window, or
    // sway through swaymsg).
    static ::testing::AssertionResult activateEditor();
    // Starts the app (see QuillfenApp::start()); an app started before is ended first.
    static ::testing::AssertionResult startApp(bool tourDone = true);
    // Watches the desktop's notifications from now on, in `monitor`.
    static void watchNotifications();
    // `phrase` spoken, in the virtual microphone's format, kept in `speech` for
    // DesktopSession::playIntoMicrophone(); more than half a second of it.
    static ::testing::AssertionResult prepareSpeech(const QString& phrase);

    // The text of the editor's focused field as the accessibility bus reports it (the clipboard
    // is left alone); empty when it cannot be read.
    static QString editorText();
    // The editor's selected text as the accessibility bus reports it; absent when unknown.
    static std::optional<QString> editorSelection();
    // Activates the editor (activateEditor()), replaces its whole content by `text`, typed, and
    // waits until the editor has it.
    static ::testing::AssertionResult replaceEditorText(const QString& text);

    // Where the app's log and the server's request count stood before a run began.
    struct RunStart {
        qsizetype logFrom = 0;
        int requests = 0;
    };
    // Presses Alt+S in the active window for a correction whose answer comes `delayMs` late,
    // and returns once the request has reached the server.
    static ::testing::AssertionResult requestCorrection(const QString& answer, int delayMs,
                                                        RunStart* start = nullptr);

    static void TearDownTestSuite();
    void TearDown() override;

    static inline std::unique_ptr<FakeOpenAIServer> server;
    static inline std::unique_ptr<QuillfenApp> app;
    static inline std::unique_ptr<NotificationMonitor> monitor;
    static inline quint64 editorWindow = 0;
    static inline QByteArray speech;

private:
    static inline qint64 editorPid = 0;
};
