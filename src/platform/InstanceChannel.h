#pragma once

#include <QString>

#include <functional>
#include <optional>

// One running Quillfen per user session: the first process claims the channel, later ones hand
// their request to it and exit.
class InstanceChannel {
public:
    // What the running instance answered: whether the request worked, and text for the caller.
    struct Reply {
        bool ok = false;
        QString text;
    };
    using ReplyCallback = std::function<void(const Reply&)>;
    // Runs in the running instance for every request; answers exactly once through reply.
    using Handler = std::function<void(const QString& action, ReplyCallback reply)>;

    virtual ~InstanceChannel() = default;

    // Becomes the running instance. False when another process holds the channel (or it cannot
    // be claimed; *error says which).
    virtual bool claim(Handler handler, QString* error) = 0;
    // From a second process: sends the request to the running instance and waits for its answer.
    // Absent when no instance answers.
    virtual std::optional<Reply> send(const QString& action, QString* error) = 0;

protected:
    InstanceChannel() = default;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
};
