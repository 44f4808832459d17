#pragma once

#include "platform/AccessibleElement.h"
#include <functional>

#include <utility>

// An element whose attributes are whatever the test put in them.
class FakeAccessibleElement final : public AccessibleElement {
public:
    struct Attributes {
        std::optional<QString> role = std::nullopt;
        std::optional<QString> title = std::nullopt;
        std::optional<QString> selectedText = std::nullopt;
        std::optional<TextRange> selectedTextRange = std::nullopt;
        std::optional<QString> value = std::nullopt;
        // Absent by default: the element does not tell, as in an application without an
        // editable text interface.
        std::optional<QString> lineBeforeCaret = std::nullopt;
        std::optional<CaretExtents> caretExtents = std::nullopt;
        // Unset: the element cannot select (no editable text interface).
        std::function<std::optional<bool>(const QString&)> selectBeforeCaret = {};
    };

    explicit FakeAccessibleElement(Attributes attributes) : attributes_(std::move(attributes)) {}

    std::optional<QString> role() override { return attributes_.role; }
    std::optional<QString> title() override { return attributes_.title; }
    std::optional<QString> selectedText() override { return attributes_.selectedText; }
    std::optional<TextRange> selectedTextRange() override { return attributes_.selectedTextRange; }
    std::optional<QString> value() override { return attributes_.value; }
    std::optional<QString> lineBeforeCaret() override { return attributes_.lineBeforeCaret; }
    std::optional<CaretExtents> caretExtents() override { return attributes_.caretExtents; }
    std::optional<bool> selectBeforeCaret(const QString& expected) override
    {
        if (!attributes_.selectBeforeCaret)
            return std::nullopt;
        return attributes_.selectBeforeCaret(expected);
    }

private:
    Attributes attributes_;
};
