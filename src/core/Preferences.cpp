#include "core/Preferences.h"

#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

// On disk (INI) a boolean is the word true or false, a string is stored as is and data as
// @ByteArray(...), so the file stays readable and editable by hand.

Preferences& Preferences::shared()
{
    static Preferences instance(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                          QStringLiteral("quillfen"), QStringLiteral("quillfen"))
                                    .fileName());
    return instance;
}

Preferences::Preferences(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

Preferences::~Preferences()
{
    std::lock_guard lock(mutex_);
    settings_->sync();
}

QString Preferences::filePath() const
{
    return settings_->fileName();
}

bool Preferences::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    settings_->sync();
    return settings_->contains(key);
}

std::optional<bool> Preferences::optionalBool(const QString& key) const
{
    std::lock_guard lock(mutex_);
    settings_->sync();
    const QVariant value = settings_->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

bool Preferences::boolForKey(const QString& key) const
{
    return optionalBool(key).value_or(false);
}

std::optional<QString> Preferences::stringForKey(const QString& key) const
{
    std::lock_guard lock(mutex_);
    settings_->sync();
    const QVariant value = settings_->value(key);
    // A value written by hand with commas in it ("a, b") is read by QSettings as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> Preferences::dataForKey(const QString& key) const
{
    std::lock_guard lock(mutex_);
    settings_->sync();
    const QVariant value = settings_->value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void Preferences::setBool(const QString& key, bool value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
    settings_->sync();
}

void Preferences::setString(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
    settings_->sync();
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
    settings_->sync();
}

void Preferences::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    settings_->remove(key);
    settings_->sync();
}

void Preferences::sync()
{
    std::lock_guard lock(mutex_);
    settings_->sync();
}
