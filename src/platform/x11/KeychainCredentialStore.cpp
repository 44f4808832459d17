#include "platform/x11/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcKeychain, "quillfen.platform.keychain", QtInfoMsg)

bool isValidUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    Q_UNUSED(text);
    return !decoder.hasError();
}

const char* operationName(KeychainCredentialStore::Operation operation)
{
    switch (operation) {
    case KeychainCredentialStore::Operation::Read:
        return "read";
    case KeychainCredentialStore::Operation::Write:
        return "write";
    case KeychainCredentialStore::Operation::Remove:
        return "remove";
    }
    return "?";
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout)
    : timeout_(timeout)
{
}

std::optional<QByteArray> KeychainCredentialStore::readData(const QString& service,
                                                            const QString& account)
{
    return perform(Operation::Read, service, account, {}).data;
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

KeychainCredentialStore::Outcome KeychainCredentialStore::perform(Operation operation,
                                                                  const QString& service,
                                                                  const QString& account,
                                                                  const QByteArray& data) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return performHere(operation, service, account, data);

    // Another thread: the main thread runs the job, this one waits for its outcome. The shared
    // state outlives a wait that gives up.
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        Outcome outcome;
    };
    auto pending = std::make_shared<Pending>();
    const KeychainCredentialStore* self = this;
    QMetaObject::invokeMethod(
        app,
        [self, pending, operation, service, account, data] {
            const Outcome outcome = self->performHere(operation, service, account, data);
            std::lock_guard lock(pending->mutex);
            pending->outcome = outcome;
            pending->finished = true;
            pending->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    // The main thread's own wait is bounded by the same timeout; allow it to report first.
    if (!pending->done.wait_for(lock, timeout_ + std::chrono::seconds(5),
                                [&] { return pending->finished; })) {
        qCWarning(lcKeychain) << "⚠️ Keychain" << operationName(operation)
                              << "did not finish in time (main thread busy?)";
        return {};
    }
    return pending->outcome;
}

KeychainCredentialStore::Outcome KeychainCredentialStore::performHere(Operation operation,
                                                                      const QString& service,
                                                                      const QString& account,
                                                                      const QByteArray& data) const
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

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout_, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        qCWarning(lcKeychain) << "⚠️ Keychain" << operationName(operation) << "timed out";
        // The job is still running; it removes itself once it ends.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return {};
    }

    Outcome outcome;
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) {
        outcome.ok = true;
        if (operation == Operation::Read)
            outcome.data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
    } else if (error == QKeychain::EntryNotFound) {
        outcome.ok = operation == Operation::Remove;
    } else {
        qCWarning(lcKeychain) << "⚠️ Keychain" << operationName(operation) << "failed:" << error
                              << job->errorString();
    }
    job->deleteLater();
    return outcome;
}
