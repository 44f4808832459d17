#pragma once

#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

// The fixture of a desktop test suite that drives the real quillfen binary: the fake AI server it
// talks to, a user whose preferences point at it, an editor window to work in and the app itself.
// A suite's SetUpTestSuite() takes the steps it needs, each under ASSERT_TRUE; a suite with more
// to end calls QuillfenAppTest::TearDownTestSuite() from its own. A failed test prints the app's
// log.
class QuillfenAppTest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    // Starts the fake AI server and writes the preferences of a user pointed at it, followed by
    // `moreLines`. With a key the user has their own, stored in the desktop's Secret Service;
    // without one they have none yet.
    static ::testing::AssertionResult startServerForUser(const QString& key,
                                                         const QByteArray& moreLines = {});
    // Opens mousepad and keeps its window in editorWindow.
    static ::testing::AssertionResult openEditor();
    // Starts the app (see QuillfenApp::start()); an app started before is ended first.
    static ::testing::AssertionResult startApp(bool tourDone = true);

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
    static inline quint64 editorWindow = 0;
};
