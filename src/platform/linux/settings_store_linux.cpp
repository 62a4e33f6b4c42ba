/*
 * Keeps named strings in one INI file under the user's configuration folder, opening it anew for
 * each read or write so that no settings object outlives a call.
 */
#include "platform/settings_store.h"

#include "platform/paths.h"
#include "platform/special_folders.h"

#include <QFileInfo>
#include <QSettings>

namespace morvane {

namespace {
const QString KeyGroup = QStringLiteral("Morvane Backup");
}

TSettingsStore::TSettingsStore()
    : path_(JoinPath(ApplicationDataFolder(), QStringLiteral("morvane-backup.ini"))) {}

std::optional<QString> TSettingsStore::ReadString(const QString& name) const {
    if (!QFileInfo(path_).isFile())
        return std::nullopt;
    QSettings settings(path_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(KeyGroup);
    // A missing key gives nullopt, so callers can tell it from a stored empty string.
    if (!settings.contains(name))
        return std::nullopt;
    return settings.value(name).toString();
}

bool TSettingsStore::WriteString(const QString& name, const QString& value) const {
    QSettings settings(path_, QSettings::IniFormat);
    settings.beginGroup(KeyGroup);
    settings.setValue(name, value);
    settings.endGroup();
    // setValue only changes memory; syncing here makes status() reflect whether the file could be
    // written.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace morvane
