#include "platform/KeyChordTranslator.h"
#include "platform/ModifierFlags.h"

#include <gtest/gtest.h>

namespace {

using Chord = KeyChordTranslator::Chord;
using Outcome = KeyChordTranslator::Outcome;
using M = KeyChordTranslator::Modifier;

constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 command = ModifierFlags::command;
constexpr quint64 option = ModifierFlags::option;
constexpr quint64 control = ModifierFlags::control;

constexpr quint16 keyA = 0, keyC = 8, keyV = 9, keyX = 7, keyReturn = 36, keyDelete = 51;
constexpr quint16 keyLeft = 123, keyRight = 124, keyUp = 126;

constexpr quint32 xkA = 0x61, xkC = 0x63, xkV = 0x76, xkX = 0x78, xkReturn = 0xff0d,
                  xkBackSpace = 0xff08, xkHome = 0xff50, xkEnd = 0xff57, xkLeft = 0xff51,
                  xkUp = 0xff52;

struct Case {
    const char* what;
    quint16 key;
    quint64 flags;
    bool terminal;
    Outcome outcome;
    Chord chord;
};

class Translation : public testing::TestWithParam<Case> {};

TEST_P(Translation, MapsKeyModelChordToX11)
{
    const Case& c = GetParam();
    const KeyChordTranslator translator;
    const auto result = translator.translate(c.key, c.flags, c.terminal);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::posted) {
        EXPECT_EQ(result.chord.keysym, c.chord.keysym) << std::hex << result.chord.keysym;
        EXPECT_EQ(int(result.chord.modifiers), int(c.chord.modifiers));
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyChordTranslator, Translation,
    testing::Values(
        // Flags map one to one: Command -> Ctrl, Option -> Alt, Control -> Super.
        Case{"bare key", keyA, 0, false, Outcome::posted, {xkA, 0}},
        Case{"copy", keyC, command, false, Outcome::posted, {xkC, M::control}},
        Case{"paste", keyV, command, false, Outcome::posted, {xkV, M::control}},
        Case{"cut", keyX, command, false, Outcome::posted, {xkX, M::control}},
        Case{"option", keyA, option, false, Outcome::posted, {xkA, M::alt}},
        Case{"control is super", keyA, control, false, Outcome::posted, {xkA, M::super}},
        Case{"all four",
             keyReturn,
             shift | command | option | control,
             false,
             Outcome::posted,
             {xkReturn, M::shift | M::control | M::alt | M::super}},
        Case{"delete is backspace", keyDelete, 0, false, Outcome::posted, {xkBackSpace, 0}},
        // Line start/end chords.
        Case{"cmd+left", keyLeft, command, false, Outcome::posted, {xkHome, 0}},
        Case{
            "shift+cmd+left", keyLeft, shift | command, false, Outcome::posted, {xkHome, M::shift}},
        Case{"shift+cmd+right",
             keyRight,
             shift | command,
             false,
             Outcome::posted,
             {xkEnd, M::shift}},
        Case{"plain left stays", keyLeft, shift, false, Outcome::posted, {xkLeft, M::shift}},
        Case{"cmd+up is not a line chord",
             keyUp,
             command,
             false,
             Outcome::posted,
             {xkUp, M::control}},
        // Terminals.
        Case{"terminal copy", keyC, command, true, Outcome::posted, {xkC, M::control | M::shift}},
        Case{"terminal paste", keyV, command, true, Outcome::posted, {xkV, M::control | M::shift}},
        Case{"terminal cut refused", keyX, command, true, Outcome::refusedInTerminal, {}},
        Case{"terminal select to line start",
             keyLeft,
             shift | command,
             true,
             Outcome::posted,
             {xkHome, M::shift}},
        Case{"terminal bare c", keyC, 0, true, Outcome::posted, {xkC, 0}},
        Case{"terminal option+c untouched", keyC, option, true, Outcome::posted, {xkC, M::alt}},
        // Unmapped codes.
        Case{"unknown code", 52, command, false, Outcome::unmappedKey, {}},
        Case{"out of range", 0xffff, 0, false, Outcome::unmappedKey, {}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(KeyChordTranslator, KnowsTerminalsByEitherWmClassPartIgnoringCase)
{
    const KeyChordTranslator translator;
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("xterm"), QStringLiteral("XTerm")));
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("gnome-terminal-server"),
                                      QStringLiteral("Gnome-terminal")));
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("Alacritty"), QStringLiteral("Alacritty")));
    EXPECT_TRUE(translator.isTerminal(QString(), QStringLiteral("konsole")));
    EXPECT_FALSE(translator.isTerminal(QStringLiteral("mousepad"), QStringLiteral("Mousepad")));
    EXPECT_FALSE(translator.isTerminal(QString(), QString()));
    // A class that merely contains a terminal's name is not one.
    EXPECT_FALSE(translator.isTerminal(QStringLiteral("xterm-notes"), QStringLiteral("Notes")));
}

TEST(KeyChordTranslator, TerminalsWithoutClipboardKeysGetNoClipboardChord)
{
    const KeyChordTranslator translator;
    using Kind = KeyChordTranslator::WindowKind;
    EXPECT_EQ(translator.classify(QStringLiteral("xterm"), QStringLiteral("XTerm")),
              Kind::terminalWithoutClipboardKeys);
    EXPECT_EQ(translator.classify(QStringLiteral("konsole"), QStringLiteral("konsole")),
              Kind::terminal);
    EXPECT_EQ(translator.classify(QStringLiteral("mousepad"), QStringLiteral("Mousepad")),
              Kind::application);
    // Listing xterm in the preference says its clipboard keys are bound.
    EXPECT_EQ(KeyChordTranslator({QStringLiteral("XTerm")})
                  .classify(QStringLiteral("xterm"), QStringLiteral("XTerm")),
              Kind::terminal);
    // Without clipboard keys every plain clipboard chord is refused; other keys pass.
    for (quint16 key : {keyC, keyV, keyX}) {
        EXPECT_EQ(translator.translate(key, command, Kind::terminalWithoutClipboardKeys).outcome,
                  Outcome::refusedInTerminal);
    }
    EXPECT_EQ(translator.translate(keyLeft, shift | command, Kind::terminalWithoutClipboardKeys),
              (KeyChordTranslator::Result{Outcome::posted, {xkHome, M::shift}}));
}

TEST(KeyChordTranslator, PreferenceExtendsTheTerminalList)
{
    EXPECT_EQ(KeyChordTranslator::parseTerminalClasses(QStringLiteral(" MyTerm, ,retro-tty ,")),
              (QStringList{QStringLiteral("myterm"), QStringLiteral("retro-tty")}));
    EXPECT_TRUE(KeyChordTranslator::parseTerminalClasses(QString()).isEmpty());

    const KeyChordTranslator translator(
        KeyChordTranslator::parseTerminalClasses(QStringLiteral("MyTerm,retro-tty")));
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("myterm"), QStringLiteral("MyTerm")));
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("Retro-TTY"), QString()));
    EXPECT_TRUE(translator.isTerminal(QStringLiteral("xterm"), QStringLiteral("XTerm")));
}

} // namespace
