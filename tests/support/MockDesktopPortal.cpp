#include "support/MockDesktopPortal.h"

#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
} // namespace

MockDesktopPortal::MockDesktopPortal(PrivateBus& bus, const QString& name,
                                     const QString& templateFile)
    : bus_(bus), templateFile_(templateFile)
{
    control_ = bus.connect(name);
}

MockDesktopPortal::~MockDesktopPortal()
{
    stop();
}

bool MockDesktopPortal::canRun()
{
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0;
}

bool MockDesktopPortal::start(const QString& parameters)
{
    QDBusServiceWatcher watcher(portalService, control_, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    QStringList arguments{QStringLiteral("-m"),
                          QStringLiteral("dbusmock"),
                          QStringLiteral("--session"),
                          QStringLiteral("-t"),
                          QStringLiteral(QUILLFEN_SOURCE_DIR "/tests/support/") + templateFile_,
                          QStringLiteral("-l"),
                          logs_.filePath(QStringLiteral("portal.log"))};
    if (!parameters.isEmpty())
        arguments << QStringLiteral("-p") << parameters;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(5000))
        return false;
    return control_.interface()->isServiceRegistered(portalService).value() ||
           registered.wait(10000);
}

void MockDesktopPortal::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

QDBusMessage MockDesktopPortal::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, mockInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = control_.call(message, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply;
}

void MockDesktopPortal::setDialogAnswer(int answer)
{
    call(QStringLiteral("SetDialogAnswer"), {answer});
}

void MockDesktopPortal::answerDialog(uint code)
{
    call(QStringLiteral("AnswerDialog"), {code});
}

uint MockDesktopPortal::dialogsShown()
{
    return call(QStringLiteral("DialogsShown")).arguments().value(0).toUInt();
}
uint MockDesktopPortal::unpairedReleases()
{
    return call(QStringLiteral("UnpairedReleases")).arguments().value(0).toUInt();
}

QList<MockDesktopPortal::KeyEvent> MockDesktopPortal::keys()
{
    QList<KeyEvent> events;
    const QDBusArgument array =
        call(QStringLiteral("Keys")).arguments().value(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QString session;
        int keysym = 0;
        uint state = 0;
        array.beginStructure();
        array >> session >> keysym >> state;
        array.endStructure();
        events.append({session, static_cast<quint32>(keysym), state != 0});
    }
    array.endArray();
    return events;
}

int MockDesktopPortal::keysDown()
{
    const QDBusArgument array =
        call(QStringLiteral("KeysDown")).arguments().value(0).value<QDBusArgument>();
    int count = 0;
    array.beginArray();
    while (!array.atEnd()) {
        QString session;
        int keysym = 0;
        array.beginStructure();
        array >> session >> keysym;
        array.endStructure();
        ++count;
    }
    array.endArray();
    return count;
}

QList<QVariantMap> MockDesktopPortal::selectedDevices()
{
    QList<QVariantMap> selections;
    const QDBusArgument array =
        call(QStringLiteral("SelectedDevices")).arguments().value(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QVariantMap options;
        array >> options;
        selections.append(options);
    }
    array.endArray();
    return selections;
}

bool MockDesktopPortal::waitForKeys(qsizetype count)
{
    return QTest::qWaitFor([&] { return keys().size() >= count; }, 5000);
}

void MockDesktopPortal::setClipboard(const Content& content)
{
    QVariantMap formats;
    for (const auto& [format, bytes] : content)
        formats.insert(format, bytes);
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, mockInterface,
                                                          QStringLiteral("SetClipboard"));
    // a{say}: each format's bytes as an array of bytes, not a variant.
    QDBusArgument argument;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QByteArray>());
    for (const auto& [format, bytes] : content) {
        argument.beginMapEntry();
        argument << format << bytes;
        argument.endMapEntry();
    }
    argument.endMap();
    message << QVariant::fromValue(argument);
    const QDBusMessage reply = control_.call(message, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

uint MockDesktopPortal::paste(const QString& format)
{
    return call(QStringLiteral("Paste"), {format}).arguments().value(0).toUInt();
}

std::optional<QByteArray> MockDesktopPortal::transferred(uint serial)
{
    const QList<QVariant> answer = call(QStringLiteral("Transferred"), {serial}).arguments();
    if (!answer.value(0).toBool())
        return std::nullopt;
    return answer.value(1).toByteArray();
}

QStringList MockDesktopPortal::clipboardFormats()
{
    return call(QStringLiteral("ClipboardFormats")).arguments().value(0).toStringList();
}

QString MockDesktopPortal::clipboardOwner()
{
    return call(QStringLiteral("ClipboardOwner")).arguments().value(0).toString();
}
