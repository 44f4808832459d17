#include "history/HistoryDiffStyle.h"

#include "ui/Theme.h"

#include <QTextCursor>
#include <QTextDocument>

QTextCharFormat HistoryDiffStyle::removedFormat(const Theme& theme)
{
    QTextCharFormat format;
    format.setFontStrikeOut(true);
    format.setForeground(theme.isDark() ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB3, 0x26, 0x1E));
    format.setBackground(theme.isDark() ? QColor(0x4A, 0x1F, 0x1F) : QColor(0xFD, 0xE7, 0xE9));
    return format;
}

QTextCharFormat HistoryDiffStyle::addedFormat(const Theme& theme)
{
    QTextCharFormat format;
    format.setForeground(theme.isDark() ? QColor(0x7E, 0xE2, 0xA0) : QColor(0x1E, 0x6B, 0x34));
    format.setBackground(theme.isDark() ? QColor(0x1D, 0x3B, 0x27) : QColor(0xE3, 0xF4, 0xE8));
    return format;
}

void HistoryDiffStyle::render(QTextDocument& document, const QList<WordDiff::Segment>& segments,
                              Side side, const Theme& theme)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    plain.setForeground(theme.primaryText());
    const WordDiff::Segment::Kind changed =
        side == Side::original ? WordDiff::Segment::removed : WordDiff::Segment::added;
    const QTextCharFormat changedFormat =
        side == Side::original ? removedFormat(theme) : addedFormat(theme);
    for (const WordDiff::Segment& segment : segments) {
        if (segment.kind == WordDiff::Segment::same)
            cursor.insertText(segment.text, plain);
        else if (segment.kind == changed)
            cursor.insertText(segment.text, changedFormat);
    }
}
