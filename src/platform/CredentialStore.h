#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The desktop's secret store: items found by the pair (service, account), each holding exactly
// the bytes written. Every operation returns only when it is done and may be called from any
// thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored bytes; none when there is no item or it cannot be read.
    virtual std::optional<QByteArray> readData(const QString& service, const QString& account) = 0;
    // Creates or replaces the item. False when the store refused.
    virtual bool writeData(const QString& service, const QString& account,
                           const QByteArray& data) = 0;
    // Removes the item; true also when there was none.
    virtual bool removeData(const QString& service, const QString& account) = 0;

protected:
    CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;
};
