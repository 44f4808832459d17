#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What every client of the OpenAI-compatible API reports: whether a request is under way and the
// text of the last failure, each announced as it is set. Main thread only.
class OpenAIClient : public QObject {
    Q_OBJECT

public:
    bool isLoading() const { return isLoading_; }

signals:
    // On every assignment of the loading flag, and every failure text.
    void serviceDidStartLoading();
    void serviceDidFinishLoading();
    void serviceDidReportError(const QString& message);

protected:
    explicit OpenAIClient(QObject* parent = nullptr) : QObject(parent) {}

    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    const std::optional<QString>& lastError() const { return errorMessage_; }

private:
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
