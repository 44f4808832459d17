#pragma once

#include "ai/ChatCompletionService.h"
#include "correction/AutoCorrector.h"
#include "correction/ProgressSpinner.h"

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

    // Completes the oldest open request.
    void answer(const std::optional<QString>& text)
    {
        Request request = requests.at(answered++);
        request.completion(text);
    }

    QList<Request> requests;
    qsizetype answered = 0;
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

// Time that moves only when the test says: delayed tasks run when their moment is reached.
class ManualTime {
public:
    double now = 1'000'000;

    Clock clock()
    {
        return [this] { return now; };
    }
    AutoCorrector::Scheduler scheduler()
    {
        return [this](int delayMs, std::function<void()> task) {
            tasks.append({now + delayMs / 1000.0, sequence++, std::move(task)});
        };
    }
    // Moves time forward, running every task that falls due on the way, in order.
    void advance(double seconds)
    {
        const double end = now + seconds;
        while (true) {
            auto next =
                std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
                    return a.due < b.due || (a.due == b.due && a.order < b.order);
                });
            if (next == tasks.end() || next->due > end + 1e-9)
                break;
            Task task = std::move(*next);
            tasks.erase(next);
            now = std::max(now, task.due);
            task.run();
        }
        now = end;
    }
    // Delays of the tasks still waiting, in milliseconds.
    QList<int> pendingDelaysMs() const
    {
        QList<int> delays;
        for (const Task& task : tasks)
            delays.append(qRound((task.due - now) * 1000));
        return delays;
    }

private:
    struct Task {
        double due;
        int order;
        std::function<void()> run;
    };
    QList<Task> tasks;
    int sequence = 0;
};
