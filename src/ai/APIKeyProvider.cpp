#include "ai/APIKeyProvider.h"

#include "BuildConfig.h"
#include "ai/AiLog.h"
#include "ai/ChatCompletionService.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringDecoder>

#include <utility>
#include <vector>

// A key read at a shortcut's press for the request that follows.
struct APIKeyProvider::KeyAhead {
    std::optional<KeyChoice> choice;
    // Requests that came before the store answered.
    std::vector<KeyCallback> waiting;
    QDeadlineTimer expiry;
};

namespace {

std::optional<QString> decodedKey(const QByteArray& data)
{
    // Exactly the stored bytes: a leading byte-order mark is kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

APIKeyProvider::APIKeyProvider(Preferences& preferences, CredentialStore& credentials,
                               QString defaultAPIKey)
    : preferences_(preferences), credentials_(credentials), defaultAPIKey_(std::move(defaultAPIKey))
{
}

bool APIKeyProvider::wantsCustomKey() const
{
    return preferences_.boolForKey(QString::fromLatin1(PreferenceKeys::useCustomAPIKey));
}

void APIKeyProvider::currentAPIKey(KeyCallback callback) const
{
    // Only values travel with the callback: the provider may be gone when it runs.
    const QString defaultAPIKey = defaultAPIKey_;
    if (!wantsCustomKey()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [defaultAPIKey, callback = std::move(callback)] {
                const KeyChoice choice = choose(std::nullopt, defaultAPIKey);
                if (callback)
                    callback(choice);
            },
            Qt::QueuedConnection);
        return;
    }
    credentials_.readAsync(
        QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount),
        [defaultAPIKey, callback = std::move(callback)](const CredentialStore::ReadResult& stored) {
            const KeyChoice choice = choose(stored, defaultAPIKey);
            if (callback)
                callback(choice);
        });
}

void APIKeyProvider::readAhead()
{
    // The keyring answers over the session bus while the text is captured. What it gave is kept
    // only for the request of this press, and not for long.
    auto ahead = std::make_shared<KeyAhead>();
    ahead->expiry = QDeadlineTimer(keyAheadLifetime);
    keyAhead_ = ahead;
    currentAPIKey([ahead](const KeyChoice& choice) {
        ahead->choice = choice;
        for (const KeyCallback& use : std::exchange(ahead->waiting, {}))
            use(choice);
    });
}

void APIKeyProvider::nextRequestKey(KeyCallback callback)
{
    const std::shared_ptr<KeyAhead> ahead = std::exchange(keyAhead_, nullptr);
    if (!ahead || ahead->expiry.hasExpired()) {
        currentAPIKey(std::move(callback));
        return;
    }
    if (!ahead->choice) {
        ahead->waiting.push_back(std::move(callback));
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [choice = *ahead->choice, callback = std::move(callback)] {
            if (callback)
                callback(choice);
        },
        Qt::QueuedConnection);
}

std::optional<QString> APIKeyProvider::refusal(const KeyChoice& choice)
{
    if (choice.keyringFailure) {
        const QString message =
            QString::fromLatin1(*choice.keyringFailure == CredentialStore::ReadFailure::Locked
                                    ? ChatCompletionService::keyringLockedError
                                    : ChatCompletionService::keyringUnreachableError);
        qCWarning(lcAi).noquote() << "❌ API Key Error: " + message;
        return message;
    }
    if (choice.key.isEmpty()) {
        qCWarning(lcAi) << "❌ API Key Error: no API key is set up";
        return QString::fromLatin1(ChatCompletionService::missingKeyError);
    }
    return std::nullopt;
}

QString APIKeyProvider::currentAPIKey() const
{
    if (!wantsCustomKey())
        return choose(std::nullopt, defaultAPIKey_).key;
    return choose(credentials_.read(QString::fromLatin1(keychainService),
                                    QString::fromLatin1(keychainAccount)),
                  defaultAPIKey_)
        .key;
}

APIKeyProvider::KeyChoice
APIKeyProvider::choose(const std::optional<CredentialStore::ReadResult>& stored,
                       const QString& defaultAPIKey)
{
    using ReadFailure = CredentialStore::ReadFailure;
    if (stored) {
        if (stored->data) {
            // A key stored with `echo $KEY | secret-tool store ...` ends in a line break, which
            // has no place in a header.
            const QString key = decodedKey(*stored->data).value_or(QString()).trimmed();
            if (!key.isEmpty()) {
                qCInfo(lcAi).noquote()
                    << "🔑 [OpenAIService] Using custom OpenAI API key (user-provided). Prefix: " +
                           loggablePrefix(key) + QStringLiteral("…");
                return {key, std::nullopt};
            }
        } else if (stored->failure != ReadFailure::NoItem) {
            qCWarning(lcAi).noquote()
                << (stored->failure == ReadFailure::Locked
                        ? QStringLiteral("🔒 [OpenAIService] The keyring is locked; the user's "
                                         "own key is not available")
                        : QStringLiteral("❌ [OpenAIService] The keyring could not be reached; "
                                         "the user's own key is not available"));
            return {QString(), stored->failure};
        }
    }
    qCInfo(lcAi).noquote() << "🔑 [OpenAIService] Using built-in key. Prefix: " +
                                  loggablePrefix(defaultAPIKey) + QStringLiteral("…");
    return {defaultAPIKey, std::nullopt};
}

std::optional<QString> APIKeyProvider::keychainReadString(const QString& service,
                                                          const QString& account) const
{
    const std::optional<QByteArray> data = credentials_.readData(service, account);
    if (!data)
        return std::nullopt;
    return decodedKey(*data);
}

bool APIKeyProvider::keychainWriteString(const QString& service, const QString& account,
                                         const QString& value)
{
    return credentials_.writeData(service, account, value.toUtf8());
}

bool APIKeyProvider::keychainDelete(const QString& service, const QString& account)
{
    return credentials_.removeData(service, account);
}

QString APIKeyProvider::loggablePrefix(const QString& key)
{
    return key.left(5);
}

QString APIKeyProvider::redacted(QString text, const QString& key)
{
    if (key.size() > 5)
        text.replace(key, loggablePrefix(key) + QStringLiteral("…"));
    return text;
}
