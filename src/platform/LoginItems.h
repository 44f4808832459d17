#pragma once

#include <QString>

// Starting this application when the user logs in.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    // Registers (or unregisters) the application to start at login. False with a reason in
    // *error when the desktop refused.
    virtual bool setRegistered(bool registered, QString* error) = 0;
    // True when the application is registered to start at login.
    virtual bool isRegistered() const = 0;

protected:
    LoginItems() = default;
    LoginItems(const LoginItems&) = delete;
    LoginItems& operator=(const LoginItems&) = delete;
};
