#pragma once

#include "platform/AccessibleElement.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiText AtspiText;

// An element of another application reached over the accessibility bus. Every getter is a call
// to the application (bounded by the bus timeout). Text offsets on the bus count characters
// (code points), or UTF-16 units in some toolkits; ranges handed out here count UTF-16 code
// units, as QString does. An empty range (the insertion point) is read as characters.
class AtspiAccessibleElement final : public AccessibleElement {
public:
    // Takes over one reference to `accessible`.
    explicit AtspiAccessibleElement(AtspiAccessible* accessible);
    ~AtspiAccessibleElement() override;

    std::optional<QString> role() override;
    std::optional<QString> title() override;
    std::optional<QString> selectedText() override;
    std::optional<TextRange> selectedTextRange() override;
    std::optional<QString> value() override;
    std::optional<QString> lineBeforeCaret() override;
    // In the window's coordinates, which toolkits on Wayland also give for the screen's.
    std::optional<CaretExtents> caretExtents() override;
    std::optional<bool> selectBeforeCaret(const QString& expected) override;

    // The UTF-16 range of the characters [start, end) of `text`, which holds at least the
    // first `end` characters of the element's text. Offsets past the text are clamped to it.
    static TextRange utf16Range(const QString& text, int start, int end);

private:
    // The element's text interface (a new reference), null when it has none.
    AtspiText* textInterface() const;
    // Whether the element's state says the user can edit it; false when the state cannot be read.
    bool isEditable() const;
    // The size of the window the element is in, as its toolkit tells it; empty when unknown.
    QSize windowSize() const;

    AtspiAccessible* accessible_;
};
