#include "platform/freedesktop/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcKeychain, "quillfen.platform.keychain", QtInfoMsg)

using Outcome = KeychainCredentialStore::Outcome;
using Operation = KeychainCredentialStore::Operation;
using ReadFailure = CredentialStore::ReadFailure;

// How long the question "is a locked item there?" may take at most.
constexpr int lockedItemQueryTimeoutMs = 5000;

bool isValidUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    Q_UNUSED(text);
    return !decoder.hasError();
}

const char* operationName(Operation operation)
{
    switch (operation) {
    case Operation::Read:
        return "read";
    case Operation::Write:
        return "write";
    case Operation::Remove:
        return "remove";
    }
    return "?";
}

// What a finished job means. A read that found nothing is ReadFailure::NoItem here; whether a
// locked item hides behind it is asked separately.
Outcome outcomeOf(Operation operation, QKeychain::Job* job)
{
    Outcome outcome;
    switch (job->error()) {
    case QKeychain::NoError:
        outcome.ok = true;
        if (operation == Operation::Read)
            outcome.data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
        return outcome;
    case QKeychain::EntryNotFound:
        outcome.ok = operation == Operation::Remove;
        outcome.failure = ReadFailure::NoItem;
        if (!outcome.ok)
            outcome.error = job->errorString();
        return outcome;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        outcome.failure = ReadFailure::Locked;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        outcome.failure = ReadFailure::Unreachable;
        break;
    }
    outcome.error = job->errorString();
    qCWarning(lcKeychain).noquote()
        << QStringLiteral("⚠️ Keychain %1 failed (%2): %3")
               .arg(QLatin1String(operationName(operation)),
                    outcome.failure == ReadFailure::Locked ? QStringLiteral("locked or refused")
                                                           : QStringLiteral("unreachable"),
                    job->errorString());
    return outcome;
}

// Asks the Secret Service whether an item of the pair lies in a locked collection. Answers
// false when the service is not running (it is not started for this) or does not answer.
void askForLockedItem(const QString& service, const QString& account,
                      std::function<void(bool)> answer)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which the keychain library files its items.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                            {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, lockedItemQueryTimeoutMs));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, answer = std::move(answer)] {
            watcher->deleteLater();
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply =
                *watcher;
            answer(!reply.isError() && !reply.argumentAt<1>().isEmpty());
        });
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout)
    : timeout_(timeout)
{
}

void KeychainCredentialStore::startQueued(Operation operation, const QString& service,
                                          const QString& account, const QByteArray& data,
                                          OutcomeCallback done) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        if (done) {
            Outcome none;
            none.error = QStringLiteral("No application");
            done(none);
        }
        return;
    }
    const std::chrono::milliseconds timeout = timeout_;
    // Always queued: the job is started on the main thread, and the answer comes after this
    // call returned even when the job fails at once.
    QMetaObject::invokeMethod(
        app,
        [operation, service, account, data, timeout, done = std::move(done)] {
            start(operation, service, account, data, timeout, done);
        },
        Qt::QueuedConnection);
}

void KeychainCredentialStore::readAsync(const QString& service, const QString& account,
                                        ReadCallback callback)
{
    startQueued(Operation::Read, service, account, {},
                [callback = std::move(callback)](const Outcome& outcome) {
                    if (!callback)
                        return;
                    callback(outcome.ok ? ReadResult::found(outcome.data.value_or(QByteArray()))
                                        : ReadResult::failed(outcome.failure));
                });
}

void KeychainCredentialStore::writeAsync(const QString& service, const QString& account,
                                         const QByteArray& data, WriteCallback callback)
{
    startQueued(Operation::Write, service, account, data,
                [callback = std::move(callback)](const Outcome& outcome) {
                    if (callback)
                        callback(outcome.ok, outcome.error);
                });
}

void KeychainCredentialStore::removeAsync(const QString& service, const QString& account,
                                          WriteCallback callback)
{
    startQueued(Operation::Remove, service, account, {},
                [callback = std::move(callback)](const Outcome& outcome) {
                    if (callback)
                        callback(outcome.ok, outcome.error);
                });
}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& service,
                                                          const QString& account)
{
    const Outcome outcome = perform(Operation::Read, service, account, {});
    return outcome.ok ? ReadResult::found(outcome.data.value_or(QByteArray()))
                      : ReadResult::failed(outcome.failure);
}

bool KeychainCredentialStore::writeData(const QString& service, const QString& account,
                                        const QByteArray& data)
{
    return perform(Operation::Write, service, account, data).ok;
}

bool KeychainCredentialStore::removeData(const QString& service, const QString& account)
{
    return perform(Operation::Remove, service, account, {}).ok;
}

void KeychainCredentialStore::start(Operation operation, const QString& service,
                                    const QString& account, const QByteArray& data,
                                    std::chrono::milliseconds timeout, OutcomeCallback done)
{
    QKeychain::Job* job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Operation::Write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        if (isValidUtf8(data))
            write->setTextData(QString::fromUtf8(data));
        else
            write->setBinaryData(data);
        job = write;
        break;
    }
    case Operation::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(account);
    job->setAutoDelete(false);
    // Never fall back to a plain settings file: the secret would lie on disk in clear.
    job->setInsecureFallback(false);

    // One answer per operation, whichever comes first: the end of the job (and of the locked
    // item question after it) or the deadline. The deadline's timer lives on a context object
    // that goes with the answer; a job that outlives it removes itself once it ends.
    struct State {
        OutcomeCallback done;
        QObject* context = nullptr;
        bool answered = false;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->context = new QObject;
    const auto answer = [state](const Outcome& outcome) {
        if (state->answered)
            return;
        state->answered = true;
        state->context->deleteLater();
        if (state->done)
            state->done(outcome);
    };

    QTimer::singleShot(timeout, state->context, [answer, operation] {
        qCWarning(lcKeychain) << "⚠️ Keychain" << operationName(operation) << "timed out";
        Outcome late;
        late.error = QStringLiteral("The keyring did not answer in time");
        answer(late);
    });
    QObject::connect(
        job, &QKeychain::Job::finished, job, [job, operation, service, account, state, answer] {
            job->deleteLater();
            if (state->answered)
                return;
            const Outcome outcome = outcomeOf(operation, job);
            if (operation != Operation::Read || outcome.ok ||
                outcome.failure != ReadFailure::NoItem) {
                answer(outcome);
                return;
            }
            askForLockedItem(service, account, [answer, outcome](bool locked) {
                Outcome result = outcome;
                if (locked) {
                    qCWarning(lcKeychain) << "🔒 The keyring holds the item but is locked";
                    result.failure = ReadFailure::Locked;
                }
                answer(result);
            });
        });
    job->start();
}

KeychainCredentialStore::Outcome KeychainCredentialStore::perform(Operation operation,
                                                                  const QString& service,
                                                                  const QString& account,
                                                                  const QByteArray& data) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return {};

    if (QThread::currentThread() == app->thread()) {
        // The caller asked to wait; the job still needs the main thread's events meanwhile.
        std::optional<Outcome> result;
        QEventLoop loop;
        start(operation, service, account, data, timeout_, [&](const Outcome& outcome) {
            result = outcome;
            loop.quit();
        });
        if (!result)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return result.value_or(Outcome{});
    }

    // Another thread: the main thread runs the job, this one waits for its outcome. The shared
    // state outlives a wait that gives up.
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        Outcome outcome;
    };
    auto pending = std::make_shared<Pending>();
    const std::chrono::milliseconds timeout = timeout_;
    QMetaObject::invokeMethod(
        app,
        [pending, operation, service, account, data, timeout] {
            start(operation, service, account, data, timeout, [pending](const Outcome& outcome) {
                std::lock_guard lock(pending->mutex);
                pending->outcome = outcome;
                pending->finished = true;
                pending->done.notify_all();
            });
        },
        Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    // The main thread's own deadline is the same timeout; allow it to report first.
    if (!pending->done.wait_for(lock, timeout_ + std::chrono::seconds(5),
                                [&] { return pending->finished; })) {
        qCWarning(lcKeychain) << "⚠️ Keychain" << operationName(operation)
                              << "did not finish in time (main thread busy?)";
        return {};
    }
    return pending->outcome;
}
