#pragma once

#include "platform/CredentialStore.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Preferences;

// Chooses the API key for each request: the user's own key from the credential store when the
// preference asks for it and a non-empty key is stored, otherwise the key built in. Nothing is
// cached, so a change applies to the next request.
//
// A shortcut's press may start reading the key ahead of its request (readAhead()); that read
// serves the next request only, and only within keyAheadLifetime.
//
// A user who asked for their own key gets it or an honest failure: when the keyring is locked
// or cannot be reached, no key is chosen at all (the built-in key would silently bill someone
// else, or a key the user meant to switch off).
class APIKeyProvider final {
public:
    static constexpr const char* keychainService = "com.quillfen.openai";
    static constexpr const char* keychainAccount = "user_api_key";

    // The key for one request.
    struct KeyChoice {
        // What to send; empty when there is none.
        QString key;
        // Set (Locked or Unreachable) when the user's own key was asked for and the keyring
        // could not give it; the key is empty then.
        std::optional<CredentialStore::ReadFailure> keyringFailure;
    };
    using KeyCallback = std::function<void(const KeyChoice&)>;

    APIKeyProvider(Preferences& preferences, CredentialStore& credentials, QString defaultAPIKey);
    APIKeyProvider(const APIKeyProvider&) = delete;
    APIKeyProvider& operator=(const APIKeyProvider&) = delete;

    // Chooses the key without waiting: the callback runs exactly once, after this call returned,
    // on the main thread. May be called from any thread; the provider may be gone by then.
    void currentAPIKey(KeyCallback callback) const;
    // A request is about to follow (the user pressed a shortcut): starts reading the key now, while
    // the text is captured. The read serves the next nextRequestKey() within keyAheadLifetime,
    // and no other; a later request reads again, so a key changed in between applies to it.
    // Main thread.
    void readAhead();
    static constexpr std::chrono::milliseconds keyAheadLifetime{5000};
    // The key for one request: the one read ahead when there is one (it is used up), otherwise
    // read now, as currentAPIKey(callback) does. The callback runs exactly once, after this call
    // returned, on the main thread. Main thread.
    void nextRequestKey(KeyCallback callback);

    // Why a request cannot be sent with this choice (logged): the keyring is locked or could not
    // be reached, or there is no key at all; none when the key may go out.
    static std::optional<QString> refusal(const KeyChoice& choice);

    // Chooses the key and waits for the credential store (see CredentialStore::read): the key,
    // empty when there is none or the keyring could not give the user's own key.
    QString currentAPIKey() const;

    // The item's data decoded as UTF-8, exactly as stored; none when there is no item, it
    // cannot be read or it is not valid UTF-8. An empty string is a value. Waits for the store.
    std::optional<QString> keychainReadString(const QString& service, const QString& account) const;
    // Stores the string's UTF-8 bytes; false when the store refused.
    bool keychainWriteString(const QString& service, const QString& account, const QString& value);
    // Removes the item; true also when there was none.
    bool keychainDelete(const QString& service, const QString& account);

    // What a log line may show of a key: its first five characters.
    static QString loggablePrefix(const QString& key);
    // The text with every occurrence of the key replaced by its loggable prefix and an ellipsis.
    static QString redacted(QString text, const QString& key);

private:
    struct KeyAhead;

    bool wantsCustomKey() const;
    // The choice once the store answered (none: the user's own key was not asked for).
    static KeyChoice choose(const std::optional<CredentialStore::ReadResult>& stored,
                            const QString& defaultAPIKey);

    Preferences& preferences_;
    CredentialStore& credentials_;
    QString defaultAPIKey_;
    std::shared_ptr<KeyAhead> keyAhead_;
};
