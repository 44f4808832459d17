#include "ui/BindingLinesView.h"

#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString copyText = QStringLiteral("Copy");
const QString copiedText = QStringLiteral("Copied ✓");
constexpr int visibleLines = 5;
} // namespace

BindingLinesView::BindingLinesView(QWidget* parent) : QWidget(parent)
{
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setTabChangesFocus(true);
    text_->setAccessibleName(QStringLiteral("Key binding lines"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9);
    text_->setFont(mono);
    const QFontMetrics metrics(mono);
    // The box's padding and border, and the thin scroll bar under the last line.
    text_->setFixedHeight(metrics.lineSpacing() * visibleLines + 20);

    copy_ = new QPushButton(copyText, this);
    copy_->setAccessibleName(QStringLiteral("Copy the key binding lines"));
    copy_->setCursor(Qt::PointingHandCursor);
    connect(copy_, &QPushButton::clicked, this, &BindingLinesView::copy);

    caption_ = new QLabel(this);
    caption_->setWordWrap(true);
    caption_->hide();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(caption_, 1);
    top->addStretch(0);
    top->addWidget(copy_, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(text_);
}

void BindingLinesView::setLines(const QString& lines)
{
    if (lines == text_->toPlainText())
        return;
    text_->setPlainText(lines);
    // What was copied before is not what is shown now.
    copy_->setText(copyText);
}

void BindingLinesView::setCaption(const QString& caption)
{
    caption_->setText(caption);
    caption_->setAccessibleName(caption);
    caption_->setVisible(!caption.isEmpty());
}

QString BindingLinesView::lines() const
{
    return text_->toPlainText();
}

void BindingLinesView::copy()
{
    // The shown text ends without its last line break; the lines as they go into a file keep it.
    QString text = text_->toPlainText();
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    QGuiApplication::clipboard()->setText(text);
    copy_->setText(copiedText);
    emit copied();
}

void BindingLinesView::applyTheme(const Theme& theme)
{
    applyTheme(theme, theme.cardBackground());
}

void BindingLinesView::applyTheme(const Theme& theme, const QColor& fill)
{
    const QString background = StyleColor::css(fill);
    const QString foreground = StyleColor::css(theme.primaryText());
    const QString border = StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.5));
    const QString handle = StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.6));
    // Thin scroll bars in the theme's colours: the platform's own are drawn light in both.
    text_->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 8px; padding: 4px; selection-background-color: %4;"
            " selection-color: %5; }"
            "QScrollBar:horizontal { height: 6px; background: %1; margin: 0 6px; }"
            "QScrollBar:vertical { width: 6px; background: %1; margin: 6px 0; }"
            "QScrollBar::handle { background: %6; border-radius: 3px; }"
            "QScrollBar::handle:horizontal { min-width: 24px; }"
            "QScrollBar::handle:vertical { min-height: 24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
            "QAbstractScrollArea::corner { background: %1; border: none; }")
            .arg(background, foreground, border, StyleColor::css(theme.accent()),
                 StyleColor::css(theme.accentText()), handle));
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(foreground));
    copy_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                        " border-radius: 8px; padding: 5px 16px; }"
                                        "QPushButton:pressed { background: %3; }")
                             .arg(StyleColor::css(theme.accent()),
                                  StyleColor::css(theme.accentText()),
                                  StyleColor::css(theme.accent().darker(115))));
}
