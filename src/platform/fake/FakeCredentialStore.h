#pragma once

#include "platform/CredentialStore.h"

#include <QList>
#include <QMap>
#include <QPair>

#include <mutex>
#include <optional>

// An in-memory credential store for tests and headless runs. Items are planted directly, the
// store can be made to fail as a locked or unreachable one does, asynchronous reads can be held
// back until the test releases them, and every read is counted.
class FakeCredentialStore final : public CredentialStore {
public:
    FakeCredentialStore() = default;

    void readAsync(const QString& service, const QString& account, ReadCallback callback) override;
    ReadResult read(const QString& service, const QString& account) override;
    bool writeData(const QString& service, const QString& account, const QByteArray& data) override;
    bool removeData(const QString& service, const QString& account) override;
    void writeAsync(const QString& service, const QString& account, const QByteArray& data,
                    WriteCallback callback) override;
    void removeAsync(const QString& service, const QString& account,
                     WriteCallback callback) override;

    // While set, every read fails this way (the items stay as they are).
    void setReadFailure(std::optional<ReadFailure> failure);
    // While set, asynchronous reads wait for releaseReads(), which answers them from the items
    // as they are then.
    void setHoldReads(bool hold);
    void releaseReads();
    int heldReadCount() const;
    // Makes writes and removals fail (asynchronous ones answer "The keyring is read-only").
    void setReadOnly(bool readOnly);
    bool contains(const QString& service, const QString& account) const;
    // Reads of either kind so far.
    int readCount() const;

private:
    using ItemKey = QPair<QString, QString>;
    struct HeldRead {
        ItemKey item;
        ReadCallback callback;
    };

    ReadResult lookUp(const ItemKey& item) const; // with the mutex held
    static void deliver(ReadCallback callback, ReadResult result);
    static void deliverWrite(WriteCallback callback, bool ok);

    mutable std::mutex mutex_;
    QMap<ItemKey, QByteArray> items_;
    std::optional<ReadFailure> readFailure_;
    bool holdReads_ = false;
    QList<HeldRead> held_;
    bool readOnly_ = false;
    int reads_ = 0;
};
