#include "ai/OpenAIClient.h"

void OpenAIClient::setLoading(bool loading)
{
    isLoading_ = loading;
    if (loading)
        emit serviceDidStartLoading();
    else
        emit serviceDidFinishLoading();
}

void OpenAIClient::setErrorMessage(std::optional<QString> message)
{
    errorMessage_ = std::move(message);
    if (errorMessage_)
        emit serviceDidReportError(*errorMessage_);
}
