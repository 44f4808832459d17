#include "ai/OpenAIChatClient.h"

#include "ai/AiLog.h"
#include "ai/OpenAIRequest.h"
#include "ai/OpenAIResponse.h"
#include "ai/OpenAITransport.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <utility>

// One request on its way: everything needed to answer it, and to send it once more in the
// accepted form, whether or not the client still exists.
struct OpenAIChatClient::Exchange {
    QPointer<OpenAIChatClient> client;
    std::shared_ptr<OpenAITransport::Call> call;
    Completion completion;
    QString address;
    QString model;
    QString text;
    QString systemPrompt;
    bool acceptedForm = false;
    bool resent = false;
    bool completed = false;

    // Runs the completion, once: a cancel that crosses the answer does not complete it again.
    void complete(std::optional<QString> result)
    {
        if (completed)
            return;
        completed = true;
        if (completion)
            completion(std::move(result));
    }
};

namespace {
std::mutex acceptedFormMutex;
QSet<QString>& acceptedFormModels()
{
    static QSet<QString> models;
    return models;
}

void rememberAcceptedForm(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    acceptedFormModels().insert(model);
}
} // namespace

OpenAIChatClient::OpenAIChatClient(Preferences& preferences, OpenAITransport& transport,
                                   APIKeyProvider& keys, QObject* parent)
    : OpenAIClient(parent), preferences_(preferences), transport_(transport), keys_(keys)
{
}

OpenAIChatClient::~OpenAIChatClient() = default;

QString OpenAIChatClient::baseURL() const
{
    return transport_.apiRoot() + QStringLiteral("/chat/completions");
}

QString OpenAIChatClient::chatModel() const
{
    const QString model = preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::chatModel))
                              .value_or(QString())
                              .trimmed();
    return model.isEmpty() ? QString::fromLatin1(PreferenceDefaults::chatModel) : model;
}

std::optional<QString> OpenAIChatClient::errorMessage() const
{
    return lastError();
}

void OpenAIChatClient::setDeadline(std::chrono::milliseconds deadline)
{
    deadline_ = deadline;
}

QString OpenAIChatClient::unfinishedAnswerMessage(const QString& finishReason)
{
    if (finishReason == QLatin1String("length"))
        return QString::fromLatin1(answerCutOffError);
    if (finishReason == QLatin1String("content_filter"))
        return QString::fromLatin1(answerFilteredError);
    return QStringLiteral("The answer did not finish (%1); nothing was replaced")
        .arg(finishReason.left(40));
}

bool OpenAIChatClient::usesAcceptedForm(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    return acceptedFormModels().contains(model);
}

void OpenAIChatClient::cancelRequests()
{
    // Taken out first: a completion may start a new request.
    const std::vector<std::weak_ptr<Exchange>> exchanges = std::exchange(exchanges_, {});
    for (const std::weak_ptr<Exchange>& weak : exchanges) {
        const std::shared_ptr<Exchange> exchange = weak.lock();
        if (!exchange || exchange->completed)
            continue;
        if (OpenAITransport::cancel(*exchange->call))
            continue; // the reply ends, which completes the request as cancelled
        // Still waiting for the key: nothing was sent, and nothing will be.
        qCInfo(lcAi) << "🛑 Request cancelled before it was sent";
        fail(exchange, false, QString::fromLatin1(cancelledError));
    }
}

void OpenAIChatClient::requestChatCompletion(const QString& text, const QString& systemPrompt,
                                             Completion completion)
{
    if (QThread::currentThread() == thread()) {
        sendRequest(text, systemPrompt, std::move(completion));
        return;
    }
    // Another thread: the request is made on the client's own thread.
    QPointer<OpenAIChatClient> client(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client, text, systemPrompt, completion = std::move(completion)]() mutable {
            if (!client) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            client->sendRequest(text, systemPrompt, std::move(completion));
        },
        Qt::QueuedConnection);
}

void OpenAIChatClient::prepareConnection()
{
    QUrl url;
    if (OpenAITransport::checkAddress(baseURL(), &url) != OpenAITransport::AddressCheck::Accepted)
        return; // the request itself says what is wrong with the address
    keys_.readAhead();
    OpenAITransport::openConnection(url);
}

void OpenAIChatClient::sendRequest(const QString& text, const QString& systemPrompt,
                                   Completion completion)
{
    qCDebug(lcAi).noquote() << "## Processing text: " + text;

    // Everything the request needs besides the key, taken now: like a request already on its
    // way, it goes on (and completes) also if the client is destroyed meanwhile.
    auto exchange = std::make_shared<Exchange>();
    exchange->client = this;
    exchange->completion = std::move(completion);
    exchange->model = chatModel();
    exchange->address = baseURL();
    exchange->text = text;
    exchange->systemPrompt = systemPrompt;
    // The deadline counts from here: the run asks right after capturing its text, a few tens of
    // milliseconds after the shortcut's press.
    exchange->call =
        transport_.newCall(QStringLiteral("API"), QStringLiteral("AI service"), deadline_);
    std::erase_if(exchanges_, [](const std::weak_ptr<Exchange>& weak) {
        const std::shared_ptr<Exchange> live = weak.lock();
        return !live || live->completed;
    });
    exchanges_.push_back(exchange);

    // The key may sit in a keyring that takes its time (or asks the user to unlock it): the
    // request goes on once the key is there, and this call returns at once.
    keys_.nextRequestKey(
        [exchange](const APIKeyProvider::KeyChoice& choice) { sendWithKey(exchange, choice); });
}

void OpenAIChatClient::sendWithKey(const std::shared_ptr<Exchange>& exchange,
                                   const APIKeyProvider::KeyChoice& choice)
{
    if (exchange->completed)
        return; // cancelled while the key was read
    if (const std::optional<QString> refusal = APIKeyProvider::refusal(choice)) {
        fail(exchange, false, *refusal);
        return;
    }
    OpenAITransport::Call& call = *exchange->call;
    call.key = choice.key;

    const QPointer<OpenAIChatClient> client = exchange->client;
    qCInfo(lcAi).noquote() << "🤖 Requesting a chat completion from model " + exchange->model;
    qCInfo(lcAi).noquote()
        << QStringLiteral("📝 Input text length: %1 characters").arg(exchange->text.size());
    qCDebug(lcAi).noquote() << "🎯 System prompt: " + exchange->systemPrompt.left(100) + "...";

    if (client) {
        client->setLoading(true);
        client->setErrorMessage(std::nullopt);
    }

    switch (OpenAITransport::checkAddress(exchange->address, &call.url)) {
    case OpenAITransport::AddressCheck::Invalid:
        qCWarning(lcAi).noquote() << "❌ URL Error: Invalid base URL - " +
                                         OpenAITransport::withoutUserInfo(exchange->address);
        fail(exchange, true, QStringLiteral("Invalid URL"));
        return;
    case OpenAITransport::AddressCheck::Insecure:
        qCWarning(lcAi).noquote() << "❌ URL Error: Refusing to send the API key in clear to " +
                                         OpenAITransport::withoutUserInfo(exchange->address);
        fail(exchange, true, QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case OpenAITransport::AddressCheck::Accepted:
        break;
    }

    qCInfo(lcAi).noquote() << "🔐 Authorization header set with API key prefix: " +
                                  APIKeyProvider::loggablePrefix(call.key) + "...";

    exchange->acceptedForm = usesAcceptedForm(exchange->model);
    QString encodingError;
    if (!OpenAIRequest::chat(exchange->model, exchange->systemPrompt, exchange->text,
                             exchange->acceptedForm)
             .encode(&encodingError)) {
        qCWarning(lcAi).noquote() << "❌ Encoding Error: " + encodingError;
        fail(exchange, true, QStringLiteral("Failed to encode request: ") + encodingError);
        return;
    }
    transmit(exchange);
}

void OpenAIChatClient::transmit(const std::shared_ptr<Exchange>& exchange)
{
    const OpenAITransport::Call& call = *exchange->call;
    const QByteArray body = OpenAIRequest::chat(exchange->model, exchange->systemPrompt,
                                                exchange->text, exchange->acceptedForm)
                                .encode()
                                .value_or(QByteArray());
    qCDebug(lcAi).noquote() << "📤 Request Body:\n" +
                                   APIKeyProvider::redacted(QString::fromUtf8(body), call.key);
    qCInfo(lcAi).noquote() << "🌐 Making API call to: " + call.url.toString(QUrl::RemoveUserInfo);
    OpenAITransport::post(
        exchange->call, "application/json", body,
        [exchange](const OpenAITransport::Outcome& outcome) {
            if (outcome.failure) {
                fail(exchange, true, *outcome.failure);
                return;
            }
            if (!exchange->acceptedForm && !exchange->resent &&
                OpenAIResponse::rejectsLegacyParameters(outcome.status, outcome.body)) {
                qCInfo(lcAi).noquote()
                    << "🔄 Model " + exchange->model +
                           " rejects max_tokens/temperature; sending once more with "
                           "max_completion_tokens";
                rememberAcceptedForm(exchange->model);
                exchange->acceptedForm = true;
                exchange->resent = true;
                transmit(exchange);
                return;
            }
            if (const QPointer<OpenAIChatClient> client = exchange->client)
                client->setLoading(false);
            if (outcome.body.isEmpty()) {
                qCWarning(lcAi) << "❌ No data received from API";
                fail(exchange, false, QStringLiteral("No data received"));
                return;
            }
            const QString bodyText = OpenAITransport::logAnswer(*exchange->call, outcome.body);
            handleAnswer(exchange, outcome.body, bodyText);
        });
}

void OpenAIChatClient::handleAnswer(const std::shared_ptr<Exchange>& exchange,
                                    const QByteArray& body, const QString& bodyText)
{
    QString decodingError;
    if (const std::optional<OpenAIResponse> response =
            OpenAIResponse::decode(body, &decodingError)) {
        qCInfo(lcAi) << "✅ Successfully decoded OpenAI response";
        qCInfo(lcAi).noquote() << "🔢 Number of choices: " +
                                      QString::number(response->choices.size());
        if (response->choices.isEmpty()) {
            qCWarning(lcAi) << "⚠️ No message content in first choice";
            fail(exchange, false, QStringLiteral("No correction received from OpenAI"));
            return;
        }
        const QString content = response->choices.first().message.content;
        qCInfo(lcAi).noquote()
            << QStringLiteral("✨ Corrected text length: %1 characters").arg(content.size());
        qCDebug(lcAi).noquote() << "📝 Corrected text preview: " + content.left(100) + "...";
        // Only a whole answer is handed on: a cut-off one would replace the user's text with a
        // fragment of it.
        const Choice& first = response->choices.first();
        if (!first.finished()) {
            qCWarning(lcAi).noquote()
                << "⚠️ The answer did not finish (finish_reason " + *first.finishReason + ")";
            fail(exchange, false, unfinishedAnswerMessage(*first.finishReason));
            return;
        }
        exchange->complete(content);
        return;
    }
    fail(exchange, false,
         OpenAITransport::undecodableAnswerMessage(*exchange->call, body, bodyText, decodingError,
                                                   QStringLiteral("OpenAI"),
                                                   QStringLiteral("response")));
}

void OpenAIChatClient::fail(const std::shared_ptr<Exchange>& exchange, bool clearsLoading,
                            const QString& message)
{
    if (exchange->completed)
        return;
    if (const QPointer<OpenAIChatClient> client = exchange->client) {
        if (clearsLoading)
            client->setLoading(false);
        client->setErrorMessage(message);
    }
    exchange->complete(std::nullopt);
}
