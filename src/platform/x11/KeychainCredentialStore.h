#pragma once

#include "platform/CredentialStore.h"

#include <chrono>

// The credential store on the desktop's Secret Service (or KWallet), through QtKeychain. Data
// that is valid UTF-8 is stored as text, so the secret holds exactly those bytes and other
// tools read it as it is.
//
// Every operation waits for its job: on the main thread in a local event loop, from any other
// thread by handing the job to the main thread and waiting for its result there (the keychain
// library queues its jobs on one executor that must stay on a living thread). A job that does
// not end within the timeout counts as failed.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<QByteArray> readData(const QString& service, const QString& account) override;
    bool writeData(const QString& service, const QString& account, const QByteArray& data) override;
    bool removeData(const QString& service, const QString& account) override;

    struct Outcome {
        bool ok = false;
        std::optional<QByteArray> data;
    };
    enum class Operation { Read, Write, Remove };

private:
    Outcome perform(Operation operation, const QString& service, const QString& account,
                    const QByteArray& data) const;
    Outcome performHere(Operation operation, const QString& service, const QString& account,
                        const QByteArray& data) const;

    std::chrono::milliseconds timeout_;
};
