#include "platform/fake/FakeCredentialStore.h"

#include <QCoreApplication>

void FakeCredentialStore::readAsync(const QString& service, const QString& account,
                                    ReadCallback callback)
{
    ReadResult result;
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (holdReads_) {
            held_.append({{service, account}, std::move(callback)});
            return;
        }
        result = lookUp({service, account});
    }
    deliver(std::move(callback), std::move(result));
}

CredentialStore::ReadResult FakeCredentialStore::read(const QString& service,
                                                      const QString& account)
{
    std::lock_guard lock(mutex_);
    ++reads_;
    return lookUp({service, account});
}

bool FakeCredentialStore::writeData(const QString& service, const QString& account,
                                    const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    if (readOnly_)
        return false;
    items_.insert({service, account}, data);
    return true;
}

bool FakeCredentialStore::removeData(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (readOnly_)
        return false;
    items_.remove({service, account});
    return true;
}

void FakeCredentialStore::writeAsync(const QString& service, const QString& account,
                                     const QByteArray& data, WriteCallback callback)
{
    deliverWrite(std::move(callback), writeData(service, account, data));
}

void FakeCredentialStore::removeAsync(const QString& service, const QString& account,
                                      WriteCallback callback)
{
    deliverWrite(std::move(callback), removeData(service, account));
}

void FakeCredentialStore::setReadFailure(std::optional<ReadFailure> failure)
{
    std::lock_guard lock(mutex_);
    readFailure_ = failure;
}

void FakeCredentialStore::setHoldReads(bool hold)
{
    std::lock_guard lock(mutex_);
    holdReads_ = hold;
}

void FakeCredentialStore::releaseReads()
{
    QList<QPair<ReadCallback, ReadResult>> answers;
    {
        std::lock_guard lock(mutex_);
        for (HeldRead& read : held_)
            answers.append({std::move(read.callback), lookUp(read.item)});
        held_.clear();
    }
    for (auto& [callback, result] : answers)
        deliver(std::move(callback), std::move(result));
}

int FakeCredentialStore::heldReadCount() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

void FakeCredentialStore::setReadOnly(bool readOnly)
{
    std::lock_guard lock(mutex_);
    readOnly_ = readOnly;
}

bool FakeCredentialStore::contains(const QString& service, const QString& account) const
{
    std::lock_guard lock(mutex_);
    return items_.contains({service, account});
}

int FakeCredentialStore::readCount() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

CredentialStore::ReadResult FakeCredentialStore::lookUp(const ItemKey& item) const
{
    if (readFailure_)
        return ReadResult::failed(*readFailure_);
    const auto it = items_.constFind(item);
    if (it == items_.cend())
        return ReadResult::failed(ReadFailure::NoItem);
    return ReadResult::found(*it);
}

void FakeCredentialStore::deliver(ReadCallback callback, ReadResult result)
{
    // Like a real store: later, on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [callback = std::move(callback), result = std::move(result)] {
            if (callback)
                callback(result);
        },
        Qt::QueuedConnection);
}

void FakeCredentialStore::deliverWrite(WriteCallback callback, bool ok)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [callback = std::move(callback), ok] {
            if (callback)
                callback(ok, ok ? QString() : QStringLiteral("The keyring is read-only"));
        },
        Qt::QueuedConnection);
}
