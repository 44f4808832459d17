#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The desktop's secret store: items found by the pair (service, account), each holding exactly
// the bytes written.
//
// Every operation comes in two forms. readAsync(), writeAsync() and removeAsync() return at once
// and answer later on the main thread; they are the ones to use on the main thread, where a run
// or a window must never wait. read(), writeData() and removeData() return only when they are
// done; they may be called from any thread, but on the main thread they hold up everything else
// until the store answers.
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
    // ok false: the store refused or did not answer, with its reason in words.
    using WriteCallback = std::function<void(bool ok, const QString& error)>;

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
    // Creates or replaces the item without waiting: the callback runs exactly once, always
    // after this call returned, on the main thread.
    virtual void writeAsync(const QString& service, const QString& account, const QByteArray& data,
                            WriteCallback callback) = 0;
    // Removes the item without waiting (ok also when there was none); answers like writeAsync().
    virtual void removeAsync(const QString& service, const QString& account,
                             WriteCallback callback) = 0;

protected:
    CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;
};
