#pragma once

#include <QObject>
#include <QtGlobal>

// Carbon-style modifier masks in which global shortcuts are registered. The key model keeps
// them so that stored shortcuts stay portable; each backend maps them to its platform
// (on X11: Command -> Control, Option -> Mod1/Alt, Control -> Mod4/Super, Shift -> Shift).
namespace HotkeyModifiers {
inline constexpr quint32 command = 256;
inline constexpr quint32 shift = 512;
inline constexpr quint32 option = 2048;
inline constexpr quint32 control = 4096;
} // namespace HotkeyModifiers

// System-wide shortcuts. A registration is identified by the caller's id; pressed() and
// released() carry that id. Backends deliver one press and one release per physical hold of the
// key (repeats while held are not reported). Main thread only.
class HotkeyBackend : public QObject {
    Q_OBJECT

public:
    // Status values of register/install besides the platform's own error codes (on X11 the
    // X error code of a refused grab). 0 is success.
    enum Status : int {
        StatusOk = 0,
        StatusNoDisplay = -1,         // no connection to a display server
        StatusUnmappedKey = -2,       // the key code has no key on the current keyboard mapping
        StatusIdInUse = -3,           // the id is already registered
        StatusAlreadyRegistered = -4, // this process already holds the same combination
        StatusTaken = -5,             // another application holds the combination
        // The desktop gives applications no global shortcuts: its own configuration binds the
        // keys to Quillfen's command line (quillfen --print-bindings), so nothing is registered.
        StatusBoundByDesktop = -6,
        // The user did not allow it in the desktop's own dialog (GNOME's shortcuts portal).
        StatusNotAllowed = -7,
    };

    ~HotkeyBackend() override = default;

    // Starts delivering pressed()/released(). Returns StatusOk or a failure status.
    virtual int installEventHandler() = 0;
    virtual void removeEventHandler() = 0;

    // Registers key code (of the key model) + HotkeyModifiers mask under id. Returns StatusOk
    // or the failure status; a failed registration leaves nothing behind.
    virtual int registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers) = 0;
    // Releases the registration of id; nothing for an unknown id.
    virtual void unregisterHotkey(quint32 id) = 0;

    // The desktop's time stamp of the last press delivered (0 when unknown). A window shown in
    // answer to a shortcut asks for the focus with it, so the window manager sees the request
    // as following the user's input rather than as focus stealing.
    virtual quint32 lastPressTime() const { return 0; }

signals:
    void pressed(quint32 id);
    void released(quint32 id);
    // A registration registerHotkey() accepted was refused by the desktop later (where binding
    // is asynchronous, as through a portal): it is gone; status says why.
    void registrationFailed(quint32 id, int status);

protected:
    HotkeyBackend() = default;
    HotkeyBackend(const HotkeyBackend&) = delete;
    HotkeyBackend& operator=(const HotkeyBackend&) = delete;
};
