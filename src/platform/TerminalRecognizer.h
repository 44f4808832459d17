#pragma once

#include "platform/KeyChordTranslator.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// Knows a terminal window by what it is, for windows whose class is on no terminal list: the
// accessibility role of its focused element says "terminal", or the process that owns the window
// holds the master side of a pseudo-terminal (a terminal emulator opens /dev/ptmx for the shell
// it runs). An editor that embeds a terminal panel holds one too; while its focused element is a
// text field it is an application.
//
// Which keys copy and paste in a terminal recognised this way is known only for the terminal
// families on the built-in list, found by the name of the program; any other terminal is given no
// clipboard key at all (Ctrl+Shift+C is ^C in terminals that do not bind it).
class TerminalRecognizer final {
public:
    struct Evidence {
        std::optional<QString> focusedRole; // the AT-SPI role name, absent when not known
        bool holdsPseudoTerminalMaster = false;
        QString executableName; // the file name of the window owner's program; may be empty
    };

    // What the evidence makes of a window that is on no terminal list.
    static KeyChordTranslator::WindowKind classify(const Evidence& evidence);

    // True when one of the process's open files is the pseudo-terminal multiplexer (/dev/ptmx),
    // false when it holds none or its files cannot be read (another user's process).
    static bool holdsPseudoTerminalMaster(qint64 processIdentifier);
    // The file name of the program the process runs, empty when it cannot be read.
    static QString executableName(qint64 processIdentifier);
};
