#include "platform/freedesktop/AtspiAccessibleElement.h"

#include "platform/freedesktop/AtspiSupport.h"

#include <algorithm>
#include <memory>

namespace {

// The first selection of the text as character offsets (start <= end), absent when there is
// none or it cannot be read.
std::optional<std::pair<int, int>> firstSelection(AtspiText* text)
{
    GErrorHolder error;
    const int count = atspi_text_get_n_selections(text, error.out());
    if (error || count <= 0)
        return std::nullopt;
    AtspiRange* range = atspi_text_get_selection(text, 0, error.out());
    if (error || !range)
        return std::nullopt;
    const int start = std::min(range->start_offset, range->end_offset);
    const int end = std::max(range->start_offset, range->end_offset);
    g_free(range);
    if (start < 0)
        return std::nullopt;
    return std::pair{start, end};
}

std::optional<QString> textBetween(AtspiText* text, int start, int end)
{
    GErrorHolder error;
    gchar* raw = atspi_text_get_text(text, start, end, error.out());
    if (error)
        return std::nullopt;
    return takeGString(raw);
}

// A text that holds other elements (a web page's document, a paragraph with a field) stands in
// for each of them with U+FFFC: such a text is not the words the user sees.
std::optional<QString> unlessEmbedding(std::optional<QString> text)
{
    if (text && text->contains(QChar(0xfffc)))
        return std::nullopt;
    return text;
}

struct TextRangeFree {
    void operator()(AtspiTextRange* range) const { g_boxed_free(ATSPI_TYPE_TEXT_RANGE, range); }
};
using TextRangeHolder = std::unique_ptr<AtspiTextRange, TextRangeFree>;

// The cell of one character in its window's coordinates; empty when the toolkit gives none.
QRect characterCell(AtspiText* text, int offset)
{
    GErrorHolder error;
    AtspiRect* rect =
        atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_WINDOW, error.out());
    if (error || !rect)
        return {};
    const QRect cell(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return cell;
}

// Parents looked at on the way up to the window.
constexpr int maxDepth = 64;

} // namespace

AtspiAccessibleElement::AtspiAccessibleElement(AtspiAccessible* accessible)
    : accessible_(accessible)
{
}

AtspiAccessibleElement::~AtspiAccessibleElement()
{
    if (accessible_)
        g_object_unref(accessible_);
}

AtspiText* AtspiAccessibleElement::textInterface() const
{
    return atspi_accessible_get_text_iface(accessible_);
}

bool AtspiAccessibleElement::isEditable() const
{
    // Qt 6.4 says "editable" of a read-only field too, beside "read-only".
    const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible_));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE) &&
           !atspi_state_set_contains(states.get(), ATSPI_STATE_READ_ONLY);
}

std::optional<QString> AtspiAccessibleElement::role()
{
    GErrorHolder error;
    gchar* name = atspi_accessible_get_role_name(accessible_, error.out());
    if (error)
        return std::nullopt;
    return takeGString(name);
}

std::optional<QString> AtspiAccessibleElement::title()
{
    GErrorHolder error;
    gchar* name = atspi_accessible_get_name(accessible_, error.out());
    if (error)
        return std::nullopt;
    return takeGString(name);
}

std::optional<QString> AtspiAccessibleElement::selectedText()
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text)
        return std::nullopt;
    const std::optional<std::pair<int, int>> selection = firstSelection(text.get());
    if (!selection)
        return QString(); // a text without a selection: the selected text is empty
    return unlessEmbedding(textBetween(text.get(), selection->first, selection->second));
}

std::optional<TextRange> AtspiAccessibleElement::selectedTextRange()
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text)
        return std::nullopt;
    int start = 0;
    int end = 0;
    if (const auto selection = firstSelection(text.get())) {
        std::tie(start, end) = *selection;
    } else {
        // No selection: the insertion point, as an empty range.
        GErrorHolder error;
        start = end = atspi_text_get_caret_offset(text.get(), error.out());
        if (error || start < 0)
            return std::nullopt;
    }
    const std::optional<QString> prefix = textBetween(text.get(), 0, end);
    if (!prefix)
        return std::nullopt;
    const TextRange counted = utf16Range(*prefix, start, end);
    if (start == end)
        return counted;

    // Offsets on the bus should count characters, but some toolkits (Qt) count UTF-16 units.
    // The two readings differ only around characters outside the BMP; the one that cuts the
    // selected text out of the text is the one the application meant.
    const std::optional<QString> selected = textBetween(text.get(), start, end);
    if (selected && !unlessEmbedding(selected))
        return std::nullopt;
    if (!selected || prefix->mid(counted.location, counted.length) == *selected)
        return counted;
    const TextRange direct{start, end - start};
    if (end <= prefix->size() && prefix->mid(direct.location, direct.length) == *selected)
        return direct;
    return counted;
}

std::optional<QString> AtspiAccessibleElement::value()
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text)
        return std::nullopt;
    GErrorHolder error;
    const int count = atspi_text_get_character_count(text.get(), error.out());
    if (error || count < 0)
        return std::nullopt;
    return textBetween(text.get(), 0, count);
}

std::optional<QString> AtspiAccessibleElement::lineBeforeCaret()
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text || !isEditable())
        return std::nullopt;
    GErrorHolder error;
    const int caret = atspi_text_get_caret_offset(text.get(), error.out());
    if (error || caret < 0)
        return std::nullopt;
    // The line boundary is the toolkit's own, on screen: GTK and Qt give the visual line of a
    // wrapped paragraph, which is also what Shift+Home selects. (The newer "string at offset"
    // call is missing in Qt and gives the wrong line in GTK 4.)
    const TextRangeHolder line(atspi_text_get_text_at_offset(
        text.get(), caret, ATSPI_TEXT_BOUNDARY_LINE_START, error.out()));
    if (error || !line || line->start_offset < 0 || line->start_offset > caret ||
        line->end_offset < caret)
        return std::nullopt;
    // Offsets count characters in some toolkits and UTF-16 units in others, but each application
    // reads its own offsets the same way in every call, so the text is asked for rather than cut
    // out here. It must begin the line the application reported, or the two calls disagree.
    const std::optional<QString> before = textBetween(text.get(), line->start_offset, caret);
    if (!before || !QString::fromUtf8(line->content).startsWith(*before))
        return std::nullopt;
    return unlessEmbedding(before);
}

std::optional<bool> AtspiAccessibleElement::selectBeforeCaret(const QString& expected)
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text || !isEditable() || expected.isEmpty())
        return std::nullopt;
    GErrorHolder error;
    const int caret = atspi_text_get_caret_offset(text.get(), error.out());
    if (error || caret < 0)
        return std::nullopt;
    // The application's offsets count characters or UTF-16 units (see lineBeforeCaret): the
    // text is asked for with either length, and only the exact text counts.
    const int characters = int(expected.toStdU32String().size());
    const int units = int(expected.size());
    for (const int length : {characters, units}) {
        if (length > caret)
            continue;
        const std::optional<QString> before = textBetween(text.get(), caret - length, caret);
        if (!before || *before != expected)
            continue;
        // The one selection of the field, from there to the insertion point.
        const int selections = atspi_text_get_n_selections(text.get(), error.out());
        const bool selected =
            selections > 0
                ? atspi_text_set_selection(text.get(), 0, caret - length, caret, error.out())
                : atspi_text_add_selection(text.get(), caret - length, caret, error.out());
        if (error || !selected)
            return std::nullopt;
        return true;
    }
    return false;
}

TextRange AtspiAccessibleElement::utf16Range(const QString& text, int start, int end)
{
    // Walks the code points once; a surrogate pair is one character and two UTF-16 units.
    qsizetype startUnits = -1;
    qsizetype endUnits = -1;
    qsizetype units = 0;
    int characters = 0;
    while (true) {
        if (characters == start)
            startUnits = units;
        if (characters == end)
            endUnits = units;
        if (units >= text.size() || (startUnits >= 0 && endUnits >= 0))
            break;
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
        ++characters;
    }
    if (startUnits < 0)
        startUnits = units;
    if (endUnits < 0)
        endUnits = units;
    return TextRange{startUnits, std::max<qsizetype>(0, endUnits - startUnits)};
}

std::optional<CaretExtents> AtspiAccessibleElement::caretExtents()
{
    const GObjectRef<AtspiText> text(textInterface());
    if (!text)
        return std::nullopt;
    GErrorHolder error;
    const int caret = atspi_text_get_caret_offset(text.get(), error.out());
    if (error || caret < 0)
        return std::nullopt;
    QRect cell = characterCell(text.get(), caret);
    if (cell.height() <= 0 && caret > 0) {
        // Past the last character some toolkits give no cell: the insertion point is at the
        // right edge of the one before.
        const QRect before = characterCell(text.get(), caret - 1);
        cell = QRect(before.x() + before.width(), before.y(), 0, before.height());
    }
    if (cell.height() <= 0)
        return std::nullopt;
    return CaretExtents{cell, windowSize()};
}

QSize AtspiAccessibleElement::windowSize() const
{
    // The window is the ancestor whose parent is the application.
    GObjectRef<AtspiAccessible> window = GObjectRef<AtspiAccessible>::shared(accessible_);
    for (int depth = 0; depth < maxDepth; ++depth) {
        GErrorHolder error;
        GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(window.get(), error.out()));
        if (error || !parent)
            return {};
        if (atspi_accessible_get_role(parent.get(), error.out()) == ATSPI_ROLE_APPLICATION)
            break;
        if (error)
            return {};
        window = std::move(parent);
    }
    const GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(window.get()));
    if (!component)
        return {};
    GErrorHolder error;
    AtspiRect* rect =
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_WINDOW, error.out());
    if (error || !rect)
        return {};
    const QSize size(rect->width, rect->height);
    g_free(rect);
    return size.isValid() ? size : QSize();
}
