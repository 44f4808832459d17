#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>

// A range in a text, counted in UTF-16 code units (as QString counts).
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

// Where the insertion point is drawn, as the toolkit tells it: relative to the top left corner of
// the element's window (all a toolkit knows on Wayland), with that window's size as the toolkit
// sees it: without a frame the compositor draws around it, with the shadows a toolkit that
// decorates its own windows draws outside the visible window.
struct CaretExtents {
    QRect caret;  // the character cell at the insertion point; may be zero wide
    QSize window; // empty when unknown
    bool operator==(const CaretExtents&) const = default;
};

// The focused element of an application, read through the accessibility bus. Each getter asks
// the application afresh; absent means the attribute is missing or could not be read.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual std::optional<QString> role() = 0;
    virtual std::optional<QString> title() = 0;
    // Both absent also when the selection spans other elements (a web page's text that holds
    // links and paragraphs of its own): its text then stands in for them and is not what is
    // shown.
    virtual std::optional<QString> selectedText() = 0;
    virtual std::optional<TextRange> selectedTextRange() = 0;
    virtual std::optional<QString> value() = 0;
    // The text from the start of the line the insertion point is on up to the insertion point:
    // what the selection keys to the line start would select. The line is the one on screen, so
    // a wrapped paragraph gives its last visual line. Absent when the element has no text
    // interface, is not editable, holds other elements in the line, or cannot tell.
    virtual std::optional<QString> lineBeforeCaret() = 0;
    // Absent when the element has no text interface or its toolkit does not say.
    virtual std::optional<CaretExtents> caretExtents() = 0;
    // Selects the text that ends at the insertion point if it is exactly `expected`: true when it
    // was and is now selected, false when the text there is another, absent when the element
    // cannot tell or select (no editable text interface).
    virtual std::optional<bool> selectBeforeCaret(const QString& expected)
    {
        Q_UNUSED(expected);
        return std::nullopt;
    }

protected:
    AccessibleElement() = default;
    AccessibleElement(const AccessibleElement&) = delete;
    AccessibleElement& operator=(const AccessibleElement&) = delete;
};
