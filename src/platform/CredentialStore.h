#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The desktop's secret store: items found by the pair (service, account), each holding exactly
// the bytes written.
//
// A read comes in two forms. readAsync() returns at once and answers later on the main thread;
// it is the one to use on the main thread, where a run must never wait. read() and the write
// and removal return only when they are done; they may be called from any thread, but on the
// main thread they hold up everything else until the store answers.
class CredentialStore {
public:
    // Why a read gave no data.
    enum class ReadFailure {
        NoItem,      // the store answered: there is no such item
        Locked,      // the item is there but locked, or the store refused access
        Unreachable, // no store answered: none available, none on the bus, or no answer in time
    };

    struct ReadResult {
        std::optional<QByteArray> data;            // the stored bytes, when the read succeeded
        ReadFailure failure = ReadFailure::NoItem; // why not, when there is no data

        static ReadResult found(QByteArray bytes)
        {
            return {std::move(bytes), ReadFailure::NoItem};
        }
        static ReadResult failed(ReadFailure why) { return {std::nullopt, why}; }
    };

    using ReadCallback = std::function<void(const ReadResult&)>;

    virtual ~CredentialStore() = default;

    // Reads the item without waiting: the callback runs exactly once, always after this call
    // returned, on the main thread. May be called from any thread.
    virtual void readAsync(const QString& service, const QString& account,
                           ReadCallback callback) = 0;
    // Reads the item and waits for the answer.
    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // The stored bytes; none when there is no item or it cannot be read (waits like read()).
    std::optional<QByteArray> readData(const QString& service, const QString& account)
    {
        return read(service, account).data;
    }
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
