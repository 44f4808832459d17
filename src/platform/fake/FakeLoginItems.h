#pragma once

#include "platform/LoginItems.h"

#include <QList>

// Login-item registration in memory; refuses every change while `refusal` is set.
class FakeLoginItems final : public LoginItems {
public:
    bool setRegistered(bool value, QString* error) override
    {
        requests.append(value);
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
        registered = value;
        return true;
    }
    bool isRegistered() const override { return registered; }

    bool registered = false;
    QString refusal;
    QList<bool> requests;
};
