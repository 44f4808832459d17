#include "app/Application.h"

#include "app/AppLog.h"
#include "app/UnixSignalWatcher.h"

#include "BuildConfig.h"

#include <QApplication>

int Application::run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillfen"));
    QApplication::setOrganizationName(QStringLiteral("quillfen"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setQuitOnLastWindowClosed(false);

    UnixSignalWatcher signalWatcher;
    QObject::connect(
        &signalWatcher, &UnixSignalWatcher::terminationRequested, &app, [](int number) {
            qCInfo(lcApp).noquote() << "ℹ️ Signal" << number << "received, quitting";
            QApplication::quit();
        });

    qCInfo(lcApp).noquote() << "🚀 Quillfen" << BuildConfig::version << "starting";
    const int result = QApplication::exec();
    qCInfo(lcApp).noquote() << "🏁 Quillfen stopped";
    return result;
}
