#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "platform/ModifierFlags.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using Descriptor = KeyboardShortcutDescriptor;
using Style = KeyboardShortcutDescriptor::Style;
constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 control = ModifierFlags::control;
constexpr quint64 option = ModifierFlags::option;
constexpr quint64 command = ModifierFlags::command;

TEST(KeyboardShortcutDescriptorTest, DecodesStoredJsonByTheRecordRules)
{
    struct Row {
        const char* json;
        std::optional<Descriptor> expected;
    };
    const Row rows[] = {
        {R"({"keyCode":1,"modifiers":524288,"characters":""})", Descriptor{1, option, ""}},
        {R"({"characters":"k","modifiers":1179648,"keyCode":40})",
         Descriptor{40, command | shift, "k"}},
        // "characters" is optional; a non-string reads as "".
        {R"({"keyCode":38,"modifiers":524288})", Descriptor{38, option, ""}},
        {R"({"keyCode":38,"modifiers":524288,"characters":7})", Descriptor{38, option, ""}},
        // Extra keys are ignored; unknown modifier bits are kept.
        {R"({"keyCode":49,"modifiers":524544,"characters":" ","extra":[1,2]})",
         Descriptor{49, option | 256, " "}},
        {R"({"keyCode":65535,"modifiers":0})", Descriptor{65535, 0, ""}},
        {R"({"keyCode":1.0,"modifiers":524288})", Descriptor{1, option, ""}},
        // Failures: missing or out-of-range key code, missing or non-integer modifiers.
        {R"({"modifiers":524288,"characters":"s"})", std::nullopt},
        {R"({"keyCode":65536,"modifiers":524288})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":524288})", std::nullopt},
        {R"({"keyCode":1.5,"modifiers":524288})", std::nullopt},
        {R"({"keyCode":"1","modifiers":524288})", std::nullopt},
        {R"({"keyCode":1,"characters":"s"})", std::nullopt},
        {R"({"keyCode":1,"modifiers":-524288})", std::nullopt},
        {R"({"keyCode":1,"modifiers":"524288"})", std::nullopt},
        {R"({"keyCode":1,"modifiers":null})", std::nullopt},
        // Not a record at all.
        {R"([1,524288,""])", std::nullopt},
        {R"(not json)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(Descriptor::fromJsonData(row.json), row.expected);
    }
}

TEST(KeyboardShortcutDescriptorTest, EncodesExactlyTheThreeKeysAndRoundTrips)
{
    const Descriptor descriptors[] = {
        Descriptor::defaultCorrection(),
        {40, command | shift, "k"},
        {49, option, " "},
        {65535, option | control | 0x10000, "\u00e9"},
    };
    for (const Descriptor& descriptor : descriptors) {
        const QJsonObject object = QJsonDocument::fromJson(descriptor.toJsonData()).object();
        EXPECT_EQ(object.keys(), (QStringList{"characters", "keyCode", "modifiers"}));
        EXPECT_EQ(Descriptor::fromJsonData(descriptor.toJsonData()), descriptor);
    }
    const QJsonObject object = Descriptor::defaultCorrection().toJson();
    EXPECT_EQ(object.value("keyCode").toInteger(), 1);
    EXPECT_EQ(object.value("modifiers").toInteger(), 524288);
    EXPECT_EQ(object.value("characters").toString(), QString());
}

TEST(KeyboardShortcutDescriptorTest, EqualityComparesAllThreeFields)
{
    const Descriptor base{1, option, ""};
    EXPECT_EQ(base, (Descriptor{1, option, ""}));
    EXPECT_NE(base, (Descriptor{2, option, ""}));
    EXPECT_NE(base, (Descriptor{1, command, ""}));
    EXPECT_NE(base, (Descriptor{1, option, "s"}));
}

TEST(KeyboardShortcutDescriptorTest, DisplayStringInBothStyles)
{
    struct Row {
        Descriptor descriptor;
        const char* symbols;
        const char* linux;
    };
    const Row rows[] = {
        {Descriptor::defaultCorrection(), "⌥S", "Alt+S"},
        {Descriptor::defaultCommandPalette(), "⌥J", "Alt+J"},
        {Descriptor::defaultDictation(), "⌘⌥␣", "Ctrl+Alt+Space"},
        {{40, command | shift, "k"}, "⌘⇧K", "Ctrl+Shift+K"},
        // A recorded Option + Space shows the plain space it produced.
        {{49, option, " "}, "⌥ ", "Alt+Space"},
        // Not in the name table: the character whose code point is the key code.
        {{122, option, ""}, "⌥z", "Alt+F1"},
        {{55296, 0, ""}, "", "Key 55296"},
        {{57343, option, ""}, "⌥", "Alt+Key 57343"},
        {{1, command | option | control | shift, ""}, "⌘⌥⌃⇧S", "Ctrl+Alt+Super+Shift+S"},
        {{36, control, ""}, "⌃↩", "Super+Return"},
        {{53, option, ""}, "⌥⎋", "Alt+Esc"},
        {{18, command, ""}, "⌘\x12", "Ctrl+1"},
        {{18, command, "1"}, "⌘1", "Ctrl+1"},
        // A letter recorded on another layout shows what it produced.
        {{6, option, "y"}, "⌥Y", "Alt+Y"},
        {{0, option, "\u00e4"}, "⌥\u00c4", "Alt+\u00c4"},
        // Bits beyond the four modifiers are ignored.
        {{1, option | 0x10000 | 0x800000, ""}, "⌥S", "Alt+S"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.linux);
        EXPECT_EQ(row.descriptor.displayString(), QString::fromUtf8(row.symbols));
        EXPECT_EQ(row.descriptor.displayString(Style::Linux), QString::fromUtf8(row.linux));
    }
}

TEST(KeyboardShortcutDescriptorTest, CarbonModifiers)
{
    struct Row {
        quint64 modifiers;
        quint32 mask;
    };
    const Row rows[] = {
        {0, 0},
        {option, 2048},
        {command | shift, 768},
        {control | option | shift | command, 6912},
        {control, 4096},
        {option | 0x10000 | 0x1000000, 2048},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Descriptor::carbonModifiers(row.modifiers), row.mask) << row.modifiers;
    EXPECT_EQ((Descriptor{1, command | shift, ""}).carbonModifiers(), 768u);
}

} // namespace
