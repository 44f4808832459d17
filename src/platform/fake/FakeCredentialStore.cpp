#include "platform/fake/FakeCredentialStore.h"

std::optional<QByteArray> FakeCredentialStore::readData(const QString& service,
                                                        const QString& account)
{
    std::lock_guard lock(mutex_);
    ++reads_;
    const ItemKey key{service, account};
    if (unreadable_.value(key, false))
        return std::nullopt;
    const auto it = items_.constFind(key);
    if (it == items_.cend())
        return std::nullopt;
    return *it;
}

bool FakeCredentialStore::writeData(const QString& service, const QString& account,
                                    const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    if (readOnly_)
        return false;
    items_.insert({service, account}, data);
    unreadable_.remove({service, account});
    return true;
}

bool FakeCredentialStore::removeData(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (readOnly_)
        return false;
    items_.remove({service, account});
    unreadable_.remove({service, account});
    return true;
}

void FakeCredentialStore::setUnreadable(const QString& service, const QString& account,
                                        bool unreadable)
{
    std::lock_guard lock(mutex_);
    if (unreadable && !items_.contains({service, account}))
        items_.insert({service, account}, QByteArray());
    unreadable_.insert({service, account}, unreadable);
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
