#include "platform/freedesktop/GnomeCustomKeybindings.h"

#include "platform/freedesktop/AtspiSupport.h"

// glib names a struct member `signals`, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

const QString ownMarker = QStringLiteral("quillfen-");

bool schemaInstalled(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return false;
    g_settings_schema_unref(schema);
    return true;
}

QString pathFor(const QString& id)
{
    return QString::fromLatin1(GnomeCustomKeybindings::pathPrefix) + ownMarker + id + u'/';
}

bool isOwn(const QString& path)
{
    return path.startsWith(QLatin1String(GnomeCustomKeybindings::pathPrefix)) &&
           path.mid(int(qstrlen(GnomeCustomKeybindings::pathPrefix))).startsWith(ownMarker);
}

QStringList paths(GSettings* list)
{
    QStringList result;
    gchar** values = g_settings_get_strv(list, "custom-keybindings");
    for (gchar** value = values; value && *value; ++value)
        result << QString::fromUtf8(*value);
    g_strfreev(values);
    return result;
}

QString stringOf(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

} // namespace

bool GnomeCustomKeybindings::available(QString* why)
{
    if (schemaInstalled(listSchema) && schemaInstalled(bindingSchema))
        return true;
    if (why)
        *why =
            QStringLiteral("GNOME's shortcut settings (gnome-settings-daemon) are not installed");
    return false;
}

QList<KeybindingStore::Binding> GnomeCustomKeybindings::own()
{
    QList<Binding> result;
    if (!available())
        return result;
    GObjectRef<GSettings> list(g_settings_new(listSchema));
    for (const QString& path : paths(list.get())) {
        if (!isOwn(path))
            continue;
        GObjectRef<GSettings> entry(
            g_settings_new_with_path(bindingSchema, path.toUtf8().constData()));
        Binding binding;
        binding.id = path.mid(int(qstrlen(pathPrefix)) + ownMarker.size());
        binding.id.chop(1);
        binding.name = stringOf(entry.get(), "name");
        binding.keys = stringOf(entry.get(), "binding");
        binding.command = stringOf(entry.get(), "command");
        result << binding;
    }
    return result;
}

bool GnomeCustomKeybindings::replaceOwn(const QList<Binding>& bindings, QString* error)
{
    if (!available(error))
        return false;
    GObjectRef<GSettings> list(g_settings_new(listSchema));
    QStringList kept;
    for (const QString& path : paths(list.get())) {
        if (!isOwn(path)) {
            kept << path;
            continue;
        }
        // Ours from before: emptied, so nothing of it stays behind in the settings.
        GObjectRef<GSettings> old(
            g_settings_new_with_path(bindingSchema, path.toUtf8().constData()));
        for (const char* key : {"name", "binding", "command"})
            g_settings_reset(old.get(), key);
    }
    for (const Binding& binding : bindings) {
        const QString path = pathFor(binding.id);
        GObjectRef<GSettings> entry(
            g_settings_new_with_path(bindingSchema, path.toUtf8().constData()));
        g_settings_set_string(entry.get(), "name", binding.name.toUtf8().constData());
        g_settings_set_string(entry.get(), "binding", binding.keys.toUtf8().constData());
        g_settings_set_string(entry.get(), "command", binding.command.toUtf8().constData());
        kept << path;
    }
    QList<QByteArray> utf8;
    for (const QString& path : kept)
        utf8 << path.toUtf8();
    std::vector<const gchar*> values;
    for (const QByteArray& path : utf8)
        values.push_back(path.constData());
    values.push_back(nullptr);
    if (!g_settings_set_strv(list.get(), "custom-keybindings", values.data())) {
        if (error)
            *error = QStringLiteral("GNOME's shortcut list could not be written");
        return false;
    }
    g_settings_sync();
    return true;
}
