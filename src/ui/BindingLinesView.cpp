#include "ui/BindingLinesView.h"

#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString copyText = QStringLiteral("Copy");
const QString copiedText = QStringLiteral("Copied ✓");
constexpr int visibleLines = 6;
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
    mono.setPointSizeF(10);
    text_->setFont(mono);
    const QFontMetrics metrics(mono);
    text_->setFixedHeight(metrics.lineSpacing() * visibleLines + 16);

    copy_ = new QPushButton(copyText, this);
    copy_->setAccessibleName(QStringLiteral("Copy the key binding lines"));
    copy_->setCursor(Qt::PointingHandCursor);
    connect(copy_, &QPushButton::clicked, this, &BindingLinesView::copy);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(copy_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(text_);
    layout->addLayout(buttons);
}

void BindingLinesView::setLines(const QString& lines)
{
    if (lines == text_->toPlainText())
        return;
    text_->setPlainText(lines);
    // What was copied before is not what is shown now.
    copy_->setText(copyText);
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
    const QString background = StyleColor::css(theme.cardBackground());
    const QString foreground = StyleColor::css(theme.primaryText());
    const QString border = StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.5));
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2;"
                                        " border: 1px solid %3; border-radius: 8px; padding: 4px;"
                                        " selection-background-color: %4; selection-color: %5; }")
                             .arg(background, foreground, border, StyleColor::css(theme.accent()),
                                  StyleColor::css(theme.accentText())));
    copy_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                        " border-radius: 8px; padding: 5px 16px; }"
                                        "QPushButton:pressed { background: %3; }")
                             .arg(StyleColor::css(theme.accent()),
                                  StyleColor::css(theme.accentText()),
                                  StyleColor::css(theme.accent().darker(115))));
}
