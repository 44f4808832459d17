#include "settings/HotkeysSettingsView.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "hotkeys/ShortcutRecorder.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsWindowLog.h"
#include "ui/BindingLinesView.h"
#include "ui/Theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
struct FixedRow {
    quint32 id;
    const char* title;
    const char* preferenceKey;
    KeyboardShortcutDescriptor (*fallback)();
};

const FixedRow fixedRows[] = {
    {GlobalHotkeyManager::correctionId, "Correct Text", PreferenceKeys::shortcutCorrectText,
     &KeyboardShortcutDescriptor::defaultCorrection},
    {GlobalHotkeyManager::commandPaletteId, "Command Palette",
     PreferenceKeys::shortcutCommandPalette, &KeyboardShortcutDescriptor::defaultCommandPalette},
    {GlobalHotkeyManager::dictationId, "Dictation (Tap & Hold)", PreferenceKeys::shortcutDictation,
     &KeyboardShortcutDescriptor::defaultDictation},
};
} // namespace

HotkeysSettingsView::HotkeysSettingsView(Preferences& preferences, GlobalHotkeyManager& hotkeys,
                                         DesktopBindingGuide bindings, QWidget* parent)
    : QWidget(parent), preferences_(preferences), hotkeys_(hotkeys), bindings_(std::move(bindings))
{
    setAccessibleName(QStringLiteral("Hotkeys"));
    QVBoxLayout* column = SettingsStyle::makeScrollingColumn(this, &scrollArea_, &heading_,
                                                             QStringLiteral("Hotkeys"));
    card_ = new SettingsCard(QStringLiteral("Shortcuts"));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    card_->contentLayout()->addLayout(grid);

    for (const FixedRow& fixed : fixedRows) {
        const QString title = QString::fromUtf8(fixed.title);
        // A label with a buddy reads "&" as a mnemonic marker.
        auto* label = new QLabel(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        label->setAccessibleName(title);
        auto* recorder = new ShortcutRecorder;
        recorder->setAccessibleName(title);
        label->setBuddy(recorder);
        // Read once, when the page is made: an absent or undecodable value is the default.
        recorder->setShortcut(GlobalHotkeyManager::storedShortcut(
            preferences_, QString::fromLatin1(fixed.preferenceKey), fixed.fallback()));
        const int line = grid->rowCount();
        grid->addWidget(label, line, 0, Qt::AlignVCenter);
        grid->addWidget(recorder, line, 1, Qt::AlignLeft | Qt::AlignVCenter);
        // A failure from before the page existed (at start-up) is shown too.
        recorder->setConflictText(hotkeys_.registrationFailure(fixed.id));
        const Row row{fixed.id, fixed.preferenceKey, label, recorder};
        rows_.append(row);

        connect(recorder, &ShortcutRecorder::recordingStarted, &hotkeys_,
                &GlobalHotkeyManager::unregisterAllHotkeys);
        connect(recorder, &ShortcutRecorder::recordingFinished, &hotkeys_,
                &GlobalHotkeyManager::registerHotkeys);
        connect(recorder, &ShortcutRecorder::shortcutCommitted, this,
                [this, row](const KeyboardShortcutDescriptor& shortcut) { store(row, shortcut); });
    }
    connect(&hotkeys_, &GlobalHotkeyManager::fixedShortcutFailed, this,
            &HotkeysSettingsView::registrationFailed);

    column->addWidget(card_);
    if (bindings_.isActive()) {
        // The recorders above still choose the keys; the desktop only learns them from its file.
        bindingsCard_ =
            new SettingsCard(QStringLiteral("Bindings in %1").arg(bindings_.desktopName));
        bindingsNote_ = new QLabel(
            bindings_.runInTerminal
                ? QStringLiteral("On %1 shortcut keys are bound in the desktop's own settings, "
                                 "not by Quillfen. After changing a shortcut, run this command "
                                 "in a terminal: it puts the shortcuts into %2. %1 reports only "
                                 "the press of these keys: the dictation keys start dictating "
                                 "with one press and stop with the next.")
                      .arg(bindings_.desktopName, bindings_.configFile)
                : QStringLiteral("On %1 shortcut keys are bound in the desktop's own "
                                 "configuration, not by Quillfen. After changing a shortcut, "
                                 "paste these lines at the end of %2 in place of the earlier "
                                 "ones. %3")
                      .arg(bindings_.desktopName, bindings_.configFile, bindings_.reloadHint));
        bindingsNote_->setWordWrap(true);
        bindingsNote_->setAccessibleName(bindingsNote_->text());
        bindingLines_ = new BindingLinesView;
        bindingsCard_->contentLayout()->addWidget(bindingsNote_);
        bindingsCard_->contentLayout()->addWidget(bindingLines_);
        column->addWidget(bindingsCard_);
        refreshBindingLines();
    }
    column->addStretch(1);
    applyTheme(Theme::current());
}

ShortcutRecorder* HotkeysSettingsView::recorder(quint32 id) const
{
    for (const Row& row : rows_)
        if (row.id == id)
            return row.recorder;
    return nullptr;
}

void HotkeysSettingsView::store(const Row& row, const KeyboardShortcutDescriptor& shortcut)
{
    const QByteArray data = shortcut.toJsonData();
    if (data.isEmpty())
        return;
    // A new attempt: an earlier failure no longer applies (a new one is reported again).
    row.recorder->setConflictText(QString());
    preferences_.setData(QString::fromLatin1(row.preferenceKey), data);
    qCInfo(lcSettingsWindow).noquote()
        << "🔄 Shortcut stored under " + QString::fromLatin1(row.preferenceKey) + ": " +
               shortcut.displayString(KeyboardShortcutDescriptor::Style::Linux);
    hotkeys_.resetHotkeys();
    refreshBindingLines();
}

void HotkeysSettingsView::refreshBindingLines()
{
    if (bindingLines_ && bindings_.lines)
        bindingLines_->setLines(bindings_.lines());
}

void HotkeysSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A prompt's shortcut may have changed while the page was hidden.
    refreshBindingLines();
}

void HotkeysSettingsView::registrationFailed(quint32 id, const QString& reason)
{
    if (ShortcutRecorder* shown = recorder(id))
        shown->setConflictText(reason);
}

void HotkeysSettingsView::applyTheme(const Theme& theme)
{
    SettingsStyle::styleScrollArea(scrollArea_, theme);
    SettingsStyle::styleHeading(heading_, theme);
    card_->applyTheme(theme);
    if (bindingsCard_) {
        bindingsCard_->applyTheme(theme);
        SettingsStyle::styleCaption(bindingsNote_, theme);
        // On the card, like the recorders: filled with the page's background.
        bindingLines_->applyTheme(theme, theme.background());
    }
    const ShortcutRecorder::Appearance appearance = ShortcutRecorder::appearanceFor(theme);
    for (const Row& row : rows_) {
        SettingsStyle::styleBodyLabel(row.label, theme);
        // Recorders sit on the card: their own fill is the page's background.
        ShortcutRecorder::Appearance onCard = appearance;
        onCard.cardBackground = theme.background();
        row.recorder->setAppearance(onCard);
    }
}
