#include "ui/AppearanceManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/DesktopAppearance.h"
#include "ui/AppearanceLog.h"
#include "ui/AppearancePalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
const QString autoText = QStringLiteral("Auto");
const QString lightText = QStringLiteral("Light");
const QString darkText = QStringLiteral("Dark");

// Fusion draws entirely from the palette, so one palette restyles every widget. Set once: a
// style change resets the application palette, which is set right after.
void useFusionStyle()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QApplication::style() &&
        QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) == 0)
        return;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}
} // namespace

AppearanceManager::AppearanceManager(Preferences& preferences, DesktopAppearance* desktop,
                                     QObject* parent)
    : QObject(parent), preferences_(preferences), desktop_(desktop)
{
    if (desktop_) {
        connect(desktop_, &DesktopAppearance::preferenceChanged, this, [this] {
            // Only the automatic mode follows the desktop, and only once something was applied.
            if (applied_ && mode_ == Mode::automatic)
                apply();
        });
    }
}

AppearanceManager::~AppearanceManager() = default;

AppearanceManager::Mode AppearanceManager::parse(const QString& stored)
{
    // Matched in this order, case-sensitively; whatever else is stored means automatic.
    if (stored == autoText)
        return Mode::automatic;
    if (stored == lightText)
        return Mode::light;
    if (stored == darkText)
        return Mode::dark;
    return Mode::automatic;
}

QString AppearanceManager::text(Mode mode)
{
    switch (mode) {
    case Mode::light:
        return lightText;
    case Mode::dark:
        return darkText;
    case Mode::automatic:
        break;
    }
    return autoText;
}

void AppearanceManager::applySavedAppearance()
{
    const QString stored =
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::appearanceOverride))
            .value_or(darkText);
    setAppearance(parse(stored), false);
}

void AppearanceManager::setAppearance(Mode mode, bool save)
{
    if (save)
        preferences_.setString(QString::fromLatin1(PreferenceKeys::appearanceOverride), text(mode));
    mode_ = mode;
    qCInfo(lcAppearance).noquote() << "🎨 Appearance:" << text(mode);
    apply();
}

bool AppearanceManager::isDark() const
{
    switch (mode_) {
    case Mode::light:
        return false;
    case Mode::dark:
        return true;
    case Mode::automatic:
        break;
    }
    // A desktop that states no preference, or has not answered yet, gets the light appearance.
    return desktop_ && desktop_->prefersDark().value_or(false);
}

void AppearanceManager::apply()
{
    const bool dark = isDark();
    if (applied_ && appliedDark_ == dark)
        return;
    applied_ = true;
    appliedDark_ = dark;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        useFusionStyle();
        // Every window repaints from the application palette, open ones included.
        QApplication::setPalette(AppearancePalette::forAppearance(dark));
    }
    emit appearanceChanged(dark);
}
