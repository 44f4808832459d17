#pragma once

#include "platform/CredentialStore.h"

#include <chrono>
#include <functional>

// The credential store on the desktop's Secret Service (or KWallet), through QtKeychain. Data
// that is valid UTF-8 is stored as text, so the secret holds exactly those bytes and other
// tools read it as it is.
//
// Every keychain job runs on the main thread (the keychain library queues its jobs on one
// executor that must stay on a living thread). The asynchronous operations start their job there
// and answer from the job's end, without waiting. The waiting operations hand the job to the main
// thread and wait for it: from another thread on a condition, on the main thread itself in a local
// event loop, so they do not belong in any path that must not wait. A job that does not end
// within the timeout counts as unreachable.
//
// The Secret Service reports an item that it keeps locked (and could not unlock: no prompt
// could be shown, or the user dismissed it) as no item at all. A read that finds nothing
// therefore asks the Secret Service whether a locked item matches, and reports Locked if so.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    void readAsync(const QString& service, const QString& account, ReadCallback callback) override;
    ReadResult read(const QString& service, const QString& account) override;
    bool writeData(const QString& service, const QString& account, const QByteArray& data) override;
    bool removeData(const QString& service, const QString& account) override;
    void writeAsync(const QString& service, const QString& account, const QByteArray& data,
                    WriteCallback callback) override;
    void removeAsync(const QString& service, const QString& account,
                     WriteCallback callback) override;

    enum class Operation { Read, Write, Remove };
    struct Outcome {
        bool ok = false;
        std::optional<QByteArray> data;                 // what a read found
        ReadFailure failure = ReadFailure::Unreachable; // why not, when !ok
        QString error;                                  // the store's words, when !ok
    };
    using OutcomeCallback = std::function<void(const Outcome&)>;

private:
    // Hands the operation to the main thread and answers from there.
    void startQueued(Operation operation, const QString& service, const QString& account,
                     const QByteArray& data, OutcomeCallback done) const;
    // Starts the operation; the callback runs once, on the main thread. Call on the main thread.
    static void start(Operation operation, const QString& service, const QString& account,
                      const QByteArray& data, std::chrono::milliseconds timeout,
                      OutcomeCallback done);
    Outcome perform(Operation operation, const QString& service, const QString& account,
                    const QByteArray& data) const;

    std::chrono::milliseconds timeout_;
};
