#include "prompts/PromptEditorForm.h"

#include "hotkeys/ShortcutRecorder.h"
#include "prompts/EmojiPicker.h"
#include "prompts/PromptEditorModel.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString fontCss(const QFont& font)
{
    return QStringLiteral("font-size: %1pt; font-weight: %2;")
        .arg(font.pointSizeF())
        .arg(int(font.weight()));
}

} // namespace

PromptEditorForm::PromptEditorForm(EmojiSearchIndex& emojiIndex, QWidget* parent)
    : QWidget(parent), emojiIndex_(emojiIndex)
{
    titleField_ = new QLineEdit(this);
    titleField_->setPlaceholderText(QStringLiteral("Prompt Title"));
    titleField_->setAccessibleName(QStringLiteral("Prompt title"));
    titleField_->setFrame(false);

    iconButton_ = new QToolButton(this);
    iconButton_->setFixedSize(iconButtonSide, iconButtonSide);
    iconButton_->setAccessibleName(QStringLiteral("Prompt icon"));
    iconButton_->setToolTip(QStringLiteral("Choose an icon"));
    iconButton_->setCursor(Qt::PointingHandCursor);

    hotkeyLabel_ = new QLabel(QStringLiteral("Global Hotkey"), this);
    recorder_ = new ShortcutRecorder(this);
    recorder_->setAccessibleName(QStringLiteral("Global hotkey"));
    hotkeyLabel_->setBuddy(recorder_);

    instructionEdit_ = new QPlainTextEdit(this);
    instructionEdit_->setAccessibleName(QStringLiteral("Instruction"));
    instructionEdit_->setPlaceholderText(
        QStringLiteral("What should happen to the selected text?"));
    instructionEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    instructionEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    instructionEdit_->setFrameShape(QFrame::NoFrame);
    instructionEdit_->setTabChangesFocus(true);

    deleteButton_ = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton_->setAccessibleName(QStringLiteral("Delete prompt"));
    deleteButton_->setFixedSize(buttonSize);
    deleteButton_->setCursor(Qt::PointingHandCursor);
    saveButton_ = new QPushButton(QStringLiteral("Save"), this);
    saveButton_->setAccessibleName(QStringLiteral("Save prompt"));
    saveButton_->setFixedSize(buttonSize);
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setShortcut(QKeySequence::Save);
    saveButton_->setToolTip(
        QStringLiteral("Save (%1)")
            .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(16);
    titleRow->addWidget(titleField_, 1, Qt::AlignBottom);
    titleRow->addWidget(iconButton_, 0, Qt::AlignBottom);

    auto* hotkeyRow = new QHBoxLayout;
    hotkeyRow->addWidget(hotkeyLabel_);
    hotkeyRow->addStretch(1);
    hotkeyRow->addWidget(recorder_);

    reviewBox_ = new QCheckBox(QStringLiteral("Show the change before replacing"), this);
    reviewBox_->setAccessibleName(reviewBox_->text());
    reviewBox_->setToolTip(QStringLiteral(
        "The answer is shown beside your text first: Return replaces, Escape leaves it"));
    connect(reviewBox_, &QCheckBox::toggled, this, [this](bool review) {
        if (!filling_)
            emit reviewToggled(review);
    });

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(12);
    buttonRow->addStretch(1);
    buttonRow->addWidget(deleteButton_);
    buttonRow->addWidget(saveButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addLayout(titleRow);
    layout->addLayout(hotkeyRow);
    layout->addWidget(instructionEdit_, 1);
    layout->addWidget(reviewBox_);
    layout->addLayout(buttonRow);

    setTabOrder(titleField_, iconButton_);
    setTabOrder(iconButton_, recorder_);
    setTabOrder(recorder_, instructionEdit_);
    setTabOrder(instructionEdit_, reviewBox_);
    setTabOrder(reviewBox_, deleteButton_);
    setTabOrder(deleteButton_, saveButton_);

    connect(titleField_, &QLineEdit::textEdited, this, &PromptEditorForm::titleEdited);
    connect(instructionEdit_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            emit descriptionEdited(instructionEdit_->toPlainText());
    });
    connect(iconButton_, &QToolButton::clicked, this, &PromptEditorForm::openPicker);
    connect(recorder_, &ShortcutRecorder::shortcutCommitted, this,
            &PromptEditorForm::hotkeyCommitted);
    connect(recorder_, &ShortcutRecorder::recordingStarted, this,
            &PromptEditorForm::recordingStarted);
    connect(recorder_, &ShortcutRecorder::recordingFinished, this,
            &PromptEditorForm::recordingFinished);
    connect(saveButton_, &QPushButton::clicked, this, &PromptEditorForm::saveRequested);
    connect(deleteButton_, &QPushButton::clicked, this, &PromptEditorForm::deleteRequested);

    applyTheme(Theme::current());
}

PromptEditorForm::~PromptEditorForm() = default;

void PromptEditorForm::setPrompt(const Prompt& prompt)
{
    filling_ = true;
    if (titleField_->text() != prompt.title)
        titleField_->setText(prompt.title);
    if (instructionEdit_->toPlainText() != prompt.description)
        instructionEdit_->setPlainText(prompt.description);
    iconButton_->setText(prompt.icon);
    iconButton_->setAccessibleDescription(prompt.icon);
    reviewBox_->setChecked(prompt.reviewBeforeReplacing);
    const KeyboardShortcutDescriptor shortcut =
        prompt.hotkey.value_or(PromptEditorModel::placeholderShortcut());
    if (!recorder_->isRecording() && recorder_->shortcut() != shortcut)
        recorder_->setShortcut(shortcut);
    filling_ = false;
}

void PromptEditorForm::setConflictText(const QString& text)
{
    recorder_->setConflictText(text);
}

void PromptEditorForm::applyTheme(const Theme& theme)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Window, theme.background());
    colors.setColor(QPalette::WindowText, theme.primaryText());
    colors.setColor(QPalette::Text, theme.primaryText());
    colors.setColor(QPalette::Base, theme.cardBackground());
    colors.setColor(QPalette::PlaceholderText, theme.secondaryText());
    setPalette(colors);
    setAutoFillBackground(true);

    const int radius = int(theme.cornerRadius());
    titleField_->setFont(theme.title1());
    titleField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; border: none;"
                       " border-bottom: 1px solid %2; padding: 0 0 8px 0; %3 }")
            .arg(StyleColor::css(theme.primaryText()),
                 StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.2)),
                 fontCss(theme.title1())));

    QFont iconFont = theme.body();
    iconFont.setPointSizeF(26);
    iconButton_->setFont(iconFont);
    iconButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid transparent;"
                       " border-radius: %2px; font-size: 26pt; }"
                       " QToolButton:hover { border-color: %3; }"
                       " QToolButton:focus { border-color: %4; }")
            .arg(StyleColor::css(theme.cardBackground()))
            .arg(radius)
            .arg(StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.5)),
                 StyleColor::css(theme.accent())));

    QFont bold = theme.body();
    bold.setBold(true);
    hotkeyLabel_->setFont(bold);
    hotkeyLabel_->setStyleSheet(
        QStringLiteral("color: %1;").arg(StyleColor::css(theme.primaryText())));

    recorder_->setAppearance(ShortcutRecorder::appearanceFor(theme));

    instructionEdit_->setFont(theme.body());
    instructionEdit_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid transparent;"
                       " border-radius: %3px; padding: %4px; %5 }"
                       " QPlainTextEdit:focus { border-color: %6; }")
            .arg(StyleColor::css(theme.cardBackground()), StyleColor::css(theme.primaryText()))
            .arg(radius)
            .arg(int(theme.spacing()))
            .arg(fontCss(theme.body()),
                 StyleColor::css(StyleColor::withAlpha(theme.accent(), 0.8))));

    const QString buttonCss =
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: %3px; %4 }"
                       " QPushButton:hover { background: %5; }"
                       " QPushButton:pressed { background: %6; }"
                       " QPushButton:focus { border: 2px solid %7; }");
    const QColor red(0xFF, 0x3B, 0x30);
    deleteButton_->setFont(theme.button());
    deleteButton_->setStyleSheet(
        buttonCss.arg(StyleColor::css(red), StyleColor::css(Qt::white))
            .arg(radius)
            .arg(fontCss(theme.button()), StyleColor::css(red.lighter(110)),
                 StyleColor::css(red.darker(115)), StyleColor::css(theme.primaryText())));
    saveButton_->setFont(theme.button());
    saveButton_->setStyleSheet(
        buttonCss.arg(StyleColor::css(theme.accent()), StyleColor::css(theme.accentText()))
            .arg(radius)
            .arg(fontCss(theme.button()), StyleColor::css(theme.accent().lighter(110)),
                 StyleColor::css(theme.accent().darker(115)),
                 StyleColor::css(theme.primaryText())));
}

void PromptEditorForm::openPicker()
{
    if (!picker_) {
        picker_ = new EmojiPicker(emojiIndex_, this);
        connect(picker_, &EmojiPicker::emojiChosen, this, [this](const QString& emoji) {
            iconButton_->setText(emoji);
            emit iconChosen(emoji);
        });
    }
    picker_->popup(iconButton_, iconButton_->text());
}
