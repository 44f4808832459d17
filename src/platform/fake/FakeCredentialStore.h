#pragma once

#include "platform/CredentialStore.h"

#include <QMap>
#include <QPair>

#include <mutex>

// An in-memory credential store for tests and headless runs. Items can be planted directly,
// also ones that cannot be read, and every access is counted.
class FakeCredentialStore final : public CredentialStore {
public:
    FakeCredentialStore() = default;

    std::optional<QByteArray> readData(const QString& service, const QString& account) override;
    bool writeData(const QString& service, const QString& account, const QByteArray& data) override;
    bool removeData(const QString& service, const QString& account) override;

    // An item that exists but whose data the store will not hand out.
    void setUnreadable(const QString& service, const QString& account, bool unreadable);
    // Makes writes and removals fail.
    void setReadOnly(bool readOnly);
    bool contains(const QString& service, const QString& account) const;
    int readCount() const;

private:
    using ItemKey = QPair<QString, QString>;

    mutable std::mutex mutex_;
    QMap<ItemKey, QByteArray> items_;
    QMap<ItemKey, bool> unreadable_;
    bool readOnly_ = false;
    int reads_ = 0;
};
