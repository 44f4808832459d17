#pragma once

#include <QString>

#include <optional>

class CredentialStore;
class Preferences;

// Chooses the API key for each request: the user's own key from the credential store when the
// preference asks for it and a non-empty key is stored, otherwise the key built in. Nothing is
// cached, so a change applies to the next request. Safe to call from any thread.
class APIKeyProvider final {
public:
    static constexpr const char* keychainService = "com.quillfen.openai";
    static constexpr const char* keychainAccount = "user_api_key";

    // The process instance: the process preferences, the platform's credential store and the
    // key of the build configuration.
    static APIKeyProvider& shared();

    APIKeyProvider(Preferences& preferences, CredentialStore& credentials, QString defaultAPIKey);
    APIKeyProvider(const APIKeyProvider&) = delete;
    APIKeyProvider& operator=(const APIKeyProvider&) = delete;

    // The key for the next request; empty only when it falls back to an empty built-in key.
    QString currentAPIKey() const;

    // The item's data decoded as UTF-8; none when there is no item, it cannot be read or it is
    // not valid UTF-8. An empty string is a value.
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
    Preferences& preferences_;
    CredentialStore& credentials_;
    QString defaultAPIKey_;
};
