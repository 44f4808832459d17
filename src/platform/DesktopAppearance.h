#pragma once

#include <QObject>

#include <optional>

// The desktop's own light or dark preference, for windows that follow the system.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    ~DesktopAppearance() override = default;

    // True for dark, false for light; absent when the desktop states no preference or has not
    // answered yet.
    virtual std::optional<bool> prefersDark() const = 0;

signals:
    // The preference changed (also when the first answer arrived after start-up).
    void preferenceChanged();

protected:
    explicit DesktopAppearance(QObject* parent = nullptr) : QObject(parent) {}
};
