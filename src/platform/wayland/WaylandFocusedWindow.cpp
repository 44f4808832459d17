#include "platform/wayland/WaylandFocusedWindow.h"

#include "platform/wayland/WaylandLog.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/AccessibilityBridge.h"
#include "platform/TerminalRecognizer.h"
#include "platform/Workspace.h"

KeyChordTranslator::WindowKind WaylandFocusedWindow::kind(Workspace* workspace,
                                                          AccessibilityBridge* accessibility,
                                                          const KeyChordTranslator& translator)
{
    if (!workspace)
        return KeyChordTranslator::WindowKind::application;
    const std::optional<RunningApplication> application = workspace->frontmostApplication();
    if (!application)
        return KeyChordTranslator::WindowKind::application;
    // Wayland app ids are often reverse domain names (org.kde.konsole): the last part is the
    // name the terminal lists know.
    const QString appId = application->bundleIdentifier;
    const KeyChordTranslator::WindowKind listed =
        translator.classify(appId, appId.section(u'.', -1));
    if (listed != KeyChordTranslator::WindowKind::application ||
        application->processIdentifier <= 0)
        return listed;

    // On no list: what the window is decides.
    TerminalRecognizer::Evidence evidence;
    evidence.holdsPseudoTerminalMaster =
        TerminalRecognizer::holdsPseudoTerminalMaster(application->processIdentifier);
    if (accessibility) {
        if (const std::unique_ptr<AccessibleElement> element =
                accessibility->focusedElement(*application))
            evidence.focusedRole = element->role();
    }
    if (!evidence.holdsPseudoTerminalMaster && !evidence.focusedRole)
        return listed;
    evidence.executableName = TerminalRecognizer::executableName(application->processIdentifier);
    return TerminalRecognizer::classify(evidence);
}

KeySynthesizer::Target WaylandFocusedWindow::target(KeyChordTranslator::WindowKind kind)
{
    switch (kind) {
    case KeyChordTranslator::WindowKind::application:
        return KeySynthesizer::Target::application;
    case KeyChordTranslator::WindowKind::terminal:
        return KeySynthesizer::Target::terminal;
    case KeyChordTranslator::WindowKind::terminalWithoutClipboardKeys:
        return KeySynthesizer::Target::terminalWithoutClipboardKeys;
    }
    return KeySynthesizer::Target::application;
}

std::optional<KeyChordTranslator::Chord>
WaylandFocusedWindow::chord(quint16 virtualKeyCode, quint64 modifierFlags,
                            const std::function<QString()>& terminalClasses, Workspace* workspace,
                            AccessibilityBridge* accessibility)
{
    const KeyChordTranslator chords(
        KeyChordTranslator::parseTerminalClasses(terminalClasses ? terminalClasses() : QString()));
    const KeyChordTranslator::Result result =
        chords.translate(virtualKeyCode, modifierFlags, kind(workspace, accessibility, chords));
    switch (result.outcome) {
    case KeyChordTranslator::Outcome::unmappedKey:
        qCWarning(lcWayland) << "❌ No key for key code" << virtualKeyCode;
        return std::nullopt;
    case KeyChordTranslator::Outcome::refusedInTerminal:
        qCInfo(lcWayland) << "🚫 Not posting this clipboard key into a terminal window";
        return std::nullopt;
    case KeyChordTranslator::Outcome::posted:
        break;
    }
    return result.chord;
}

QList<quint32> WaylandFocusedWindow::modifierKeysyms(const KeyChordTranslator::Chord& chord)
{
    const std::pair<KeyChordTranslator::Modifier, quint32> modifiers[] = {
        {KeyChordTranslator::control, XKB_KEY_Control_L},
        {KeyChordTranslator::alt, XKB_KEY_Alt_L},
        {KeyChordTranslator::super, XKB_KEY_Super_L},
        {KeyChordTranslator::shift, XKB_KEY_Shift_L},
    };
    QList<quint32> keysyms;
    for (const auto& [bit, keysym] : modifiers) {
        if (chord.modifiers & bit)
            keysyms.append(keysym);
    }
    return keysyms;
}
