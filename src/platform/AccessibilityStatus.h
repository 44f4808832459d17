#pragma once

#include <QObject>
#include <QString>

// Whether this session lets Quillfen read and replace text in other applications: the X server
// can synthesize input, the desktop's accessibility bus answers, and the desktop's accessibility
// support is switched on (toolkits expose their text only then). The state is the last one
// heard; asking again and switching the support on are asynchronous, and every change is
// announced.
class AccessibilityStatus : public QObject {
    Q_OBJECT

public:
    struct Parts {
        bool inputSynthesis = false; // the X server can synthesize key presses
        bool busAvailable = false;   // the accessibility bus answers
        bool enabled = false;        // the desktop's accessibility support is on

        bool trusted() const { return inputSynthesis && busAvailable && enabled; }
        bool operator==(const Parts&) const = default;
    };

    ~AccessibilityStatus() override = default;

    // The last known state; all false until the first answer arrived.
    virtual Parts parts() const = 0;
    // True once the first answer arrived.
    virtual bool isKnown() const = 0;
    // Asks again; changed() follows when the answer differs from the last known state (or is
    // the first).
    virtual void refresh() = 0;
    // Switches the desktop's accessibility support on or off. enableFinished() reports the
    // outcome; the new state comes with changed().
    virtual void setEnabled(bool enabled) = 0;

signals:
    void changed();
    // The answer to setEnabled(): an empty error on success.
    void enableFinished(bool enabled, const QString& error);

protected:
    explicit AccessibilityStatus(QObject* parent = nullptr) : QObject(parent) {}
    AccessibilityStatus(const AccessibilityStatus&) = delete;
    AccessibilityStatus& operator=(const AccessibilityStatus&) = delete;
};
