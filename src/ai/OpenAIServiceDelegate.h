#pragma once

#include <QString>

// Optional observer of an OpenAIService's state. Called on the main thread on every assignment
// of the loading flag and every failure text.
class OpenAIServiceDelegate {
public:
    virtual ~OpenAIServiceDelegate() = default;

    virtual void serviceDidStartLoading() = 0;
    virtual void serviceDidFinishLoading() = 0;
    virtual void serviceDidReportError(const QString& message) = 0;
};
