#pragma once

#include "ai/ChatCompletionService.h"
#include "correction/AutoCorrector.h"
#include "correction/ProgressSpinner.h"
#include "support/ManualTime.h"

#include <QList>

#include <algorithm>
#include <functional>

// A chat service whose answers the test gives by hand.
class ScriptedChatService final : public ChatCompletionService {
public:
    struct Request {
        QString text;
        QString systemPrompt;
        Completion completion;
    };

    void requestChatCompletion(const QString& text, const QString& systemPrompt,
                               Completion completion) override
    {
        requests.append({text, systemPrompt, std::move(completion)});
    }
    std::optional<QString> errorMessage() const override { return error; }
    // Counted only: the open requests stay for the test to answer (a cancelled run must ignore
    // whatever comes).
    void cancelRequests() override { ++cancels; }

    // Completes the oldest open request.
    void answer(const std::optional<QString>& text)
    {
        Request request = requests.at(answered++);
        request.completion(text);
    }

    QList<Request> requests;
    qsizetype answered = 0;
    int cancels = 0;
    std::optional<QString> error;
};

// Remembers when the spinner was shown and hidden.
class RecordingSpinner final : public ProgressSpinner {
public:
    explicit RecordingSpinner(const double& now) : now_(now) {}
    void showSpinner() override { shows.append(now_); }
    void hideSpinner() override { hides.append(now_); }
    bool visible() const { return shows.size() > hides.size(); }

    QList<double> shows;
    QList<double> hides;

private:
    const double& now_;
};
