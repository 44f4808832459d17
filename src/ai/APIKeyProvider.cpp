#include "ai/APIKeyProvider.h"

#include "BuildConfig.h"
#include "ai/AiLog.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformServices.h"

#include <QStringDecoder>

namespace {
// Stands in when the entry point registered no credential store: holds nothing.
class EmptyCredentialStore final : public CredentialStore {
public:
    std::optional<QByteArray> readData(const QString&, const QString&) override
    {
        return std::nullopt;
    }
    bool writeData(const QString&, const QString&, const QByteArray&) override { return false; }
    bool removeData(const QString&, const QString&) override { return true; }
};
} // namespace

APIKeyProvider& APIKeyProvider::shared()
{
    static APIKeyProvider instance = [] {
        CredentialStore* store = PlatformServices::process().credentials;
        if (!store) {
            qCWarning(lcAi)
                << "⚠️ No credential store registered; only the built-in key is used";
            static EmptyCredentialStore empty;
            store = &empty;
        }
        return APIKeyProvider(Preferences::shared(), *store,
                              QString::fromUtf8(BuildConfig::defaultAPIKey));
    }();
    return instance;
}

APIKeyProvider::APIKeyProvider(Preferences& preferences, CredentialStore& credentials,
                               QString defaultAPIKey)
    : preferences_(preferences), credentials_(credentials), defaultAPIKey_(std::move(defaultAPIKey))
{
}

QString APIKeyProvider::currentAPIKey() const
{
    if (preferences_.boolForKey(QString::fromLatin1(PreferenceKeys::useCustomAPIKey))) {
        const std::optional<QString> custom = keychainReadString(
            QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount));
        if (custom && !custom->isEmpty()) {
            qCInfo(lcAi).noquote()
                << "🔑 [OpenAIService] Using custom OpenAI API key (user-provided). Prefix: " +
                       loggablePrefix(*custom) + QStringLiteral("…");
            return *custom;
        }
    }
    qCInfo(lcAi).noquote()
        << "🔑 [OpenAIService] Using default OpenAI API key from environment. Prefix: " +
               loggablePrefix(defaultAPIKey_) + QStringLiteral("…");
    return defaultAPIKey_;
}

std::optional<QString> APIKeyProvider::keychainReadString(const QString& service,
                                                          const QString& account) const
{
    const std::optional<QByteArray> data = credentials_.readData(service, account);
    if (!data)
        return std::nullopt;
    // Exactly the stored bytes: a leading byte-order mark is kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    QString text = decoder(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
