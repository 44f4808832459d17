#include "support/QuillfenAppTest.h"

#include <iostream>

::testing::AssertionResult QuillfenAppTest::startServerForUser(const QString& key,
                                                               const QByteArray& moreLines)
{
    server = std::make_unique<FakeOpenAIServer>();
    if (!server->listen())
        return ::testing::AssertionFailure() << "the fake AI server does not listen";
    QByteArray lines = "quillfen_api_base_url=" + server->apiRoot().toUtf8() + "\n";
    if (!key.isEmpty())
        lines += "quillfen_use_custom_api_key=true\n";
    if (!QuillfenApp::writePreferences(session(), lines + moreLines))
        return ::testing::AssertionFailure() << "the preferences were not written";
    if (!key.isEmpty() && !QuillfenApp::storeKey(session(), key))
        return ::testing::AssertionFailure() << "the key did not reach the Secret Service";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::openEditor()
{
    editorWindow = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                    QStringLiteral("mousepad"));
    if (editorWindow == 0)
        return ::testing::AssertionFailure() << "mousepad showed no window";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::startApp(bool tourDone)
{
    app = std::make_unique<QuillfenApp>(session());
    if (!app->start(tourDone))
        return ::testing::AssertionFailure() << "the app did not start:\n"
                                             << app->log().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::requestCorrection(const QString& answer, int delayMs,
                                                              RunStart* start)
{
    ScriptedResponse response = ScriptedResponse::chatAnswer(answer);
    response.delayMs = delayMs;
    server->enqueue(response);
    const RunStart before{app->log().size(), server->requestCount()};
    if (start)
        *start = before;
    if (!session().pressKeys(QStringLiteral("alt+s")))
        return ::testing::AssertionFailure() << "Alt+S was not pressed";
    if (!server->waitForRequests(before.requests + 1, 8000))
        return ::testing::AssertionFailure() << "no request reached the server:\n"
                                             << app->log().mid(before.logFrom).toStdString();
    return ::testing::AssertionSuccess();
}

void QuillfenAppTest::TearDownTestSuite()
{
    app.reset();
    server.reset();
    editorWindow = 0;
}

void QuillfenAppTest::TearDown()
{
    if (HasFailure() && app)
        std::cerr << "---- quillfen log ----\n" << app->log().toStdString() << std::endl;
}
