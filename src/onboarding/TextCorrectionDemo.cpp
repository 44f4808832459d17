#include "onboarding/TextCorrectionDemo.h"

#include "onboarding/OnboardingLog.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TextCorrectionDemo::TextCorrectionDemo(Scheduler scheduler, const QString& desktopNote,
                                       QWidget* parent)
    : DemoStepFrame(QStringLiteral("✨ Try Text Correction"),
                    QStringLiteral("Success! Quillfen fixed your text."), std::move(scheduler),
                    parent)
{
    addInstruction(QStringLiteral("1. Select the text below (click and drag)"));
    addInstruction(QStringLiteral("2. Press "), QStringLiteral("Alt + S"));
    addInstruction(QStringLiteral("3. Watch Quillfen fix grammar and spelling instantly"));
    if (!desktopNote.isEmpty())
        addNote(desktopNote);
    addNote(QStringLiteral(
        "💡 Pro tip: This works in any app - emails, documents, messages, and more!"));

    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    sample_ = new QPlainTextEdit(area);
    sample_->setAccessibleName(QStringLiteral("Sample text"));
    sample_->setFixedHeight(64);
    sample_->setFont(themeSystemFont(13, QFont::Normal));
    sample_->setTabChangesFocus(true);
    sample_->viewport()->installEventFilter(this);
    hint_ = new QLabel(QStringLiteral("Click and drag to select text"), area);
    hint_->setAccessibleName(hint_->text());
    hint_->setFont(themeSystemFont(10, QFont::Normal));
    status_ = new QLabel(area);
    status_->setFont(themeSystemFont(12, QFont::DemiBold));
    status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(sample_);
    layout->addWidget(hint_);
    layout->addWidget(status_);
    setDemoArea(area);

    setSampleText(QString::fromUtf8(sampleText));
    // The sample is for selecting, not editing: an edit is undone at once.
    connect(sample_, &QPlainTextEdit::textChanged, this, [this] {
        if (!resetting_ && sample_->toPlainText() != shownText_)
            setSampleText(shownText_);
    });
    connect(sample_, &QPlainTextEdit::selectionChanged, this, [this] {
        if (sample_->textCursor().hasSelection())
            selectionActive_ = true;
    });
    updateStatus();
}

void TextCorrectionDemo::setSampleText(const QString& text)
{
    shownText_ = text;
    resetting_ = true;
    sample_->setPlainText(text);
    resetting_ = false;
}

bool TextCorrectionDemo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sample_->viewport() && event->type() == QEvent::MouseButtonPress)
        selectionActive_ = true;
    return DemoStepFrame::eventFilter(watched, event);
}

bool TextCorrectionDemo::handleRehearsalKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_S ||
        !(event->modifiers() & Qt::AltModifier))
        return false;
    if (selectionActive_ && !isCorrecting_ && !showResult_) {
        qCInfo(lcOnboarding) << "🔥 Rehearsal: correction";
        isCorrecting_ = true;
        updateStatus();
        later(1000, [this] {
            isCorrecting_ = false;
            showResult_ = true;
            setSampleText(QString::fromUtf8(correctedText));
            updateStatus();
            later(200, [this] {
                animateCorrection_ = true;
                themeChanged();
                later(700, [this] { setShowSuccess(true); });
            });
        });
    }
    return true;
}

void TextCorrectionDemo::stepHidden()
{
    // A rehearsal cut short finishes at once, so coming back shows a consistent step.
    if (isCorrecting_) {
        cancelLater();
        isCorrecting_ = false;
        showResult_ = true;
        animateCorrection_ = true;
        setSampleText(QString::fromUtf8(correctedText));
        setShowSuccess(true);
        updateStatus();
        themeChanged();
    }
}

void TextCorrectionDemo::updateStatus()
{
    const QString text = isCorrecting_ ? QStringLiteral("⏳ Correcting...")
                         : showResult_ ? QStringLiteral("🪄 Corrected")
                                       : QStringLiteral("🪄 Correct (Alt + S)");
    status_->setText(text);
    status_->setAccessibleName(text);
}

void TextCorrectionDemo::themeChanged()
{
    if (!theme())
        return;
    const Theme& t = *theme();
    const QColor border = animateCorrection_ ? QColor(0x34, 0xC7, 0x59) : t.secondaryText();
    sample_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2;"
                       " border: %3px solid %4; border-radius: 8px;"
                       " padding: 4px; selection-background-color: %5;"
                       " selection-color: %6; }")
            .arg(t.cardBackground().name(QColor::HexArgb), t.primaryText().name(QColor::HexArgb))
            .arg(animateCorrection_ ? 2 : 1)
            .arg(border.name(QColor::HexArgb), t.accent().name(QColor::HexArgb),
                 t.accentText().name(QColor::HexArgb)));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText().name(QColor::HexArgb)));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(t.primaryText().name(QColor::HexArgb)));
}
