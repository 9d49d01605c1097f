#include "foundation/AppSettings.h"

#include "foundation/AppFolders.h"

#include <QMap>
#include <QSettings>

namespace {

// QString's ordering is by UTF-16 code units, as the store's keys need.
QMap<QString, QVariant>& Store()
{
    static QMap<QString, QVariant> store;
    return store;
}

QSettings::Format PersistentFormat()
{
    return QSettings::NativeFormat;
}

} // namespace

void LoadAppSettings()
{
    QSettings persistent(PersistentFormat(), QSettings::UserScope, OrganizationName(), QStringLiteral("Quelt"));
    const QStringList keys = persistent.allKeys();
    for (const QString& key : keys)
        Store().insert(key, persistent.value(key));
}

void SaveAppSettings()
{
    QSettings persistent(PersistentFormat(), QSettings::UserScope, OrganizationName(), QStringLiteral("Quelt"));
    persistent.clear();
    const auto& store = Store();
    for (auto it = store.cbegin(); it != store.cend(); ++it)
        persistent.setValue(it.key(), it.value());
    // One sync writes the file through a lock and an atomic replace, so a
    // second instance never sees it half-written.
    persistent.sync();
}

QString MakeAppSettingKey(const QStringList& groups, const QString& name)
{
    QString key;
    for (const QString& g : groups)
        key += g + QLatin1Char('/');
    key += name;
    // One left-to-right pass: "///" becomes "//".
    key.replace(QLatin1String("//"), QLatin1String("/"));
    return key;
}

void SetAppSetting(const QStringList& groups, const QString& name, const QVariant& value)
{
    Store().insert(MakeAppSettingKey(groups, name), value);
}

bool HasAppSetting(const QStringList& groups, const QString& name)
{
    return Store().contains(MakeAppSettingKey(groups, name));
}

QVariant GetAppSetting(const QStringList& groups, const QString& name, const QVariant& defaultValue)
{
    const auto& store = Store();
    const auto it = store.constFind(MakeAppSettingKey(groups, name));
    return it == store.cend() ? defaultValue : it.value();
}

QStringList GetAppSettingKeys(const QStringList& groups)
{
    const QString prefix = MakeAppSettingKey(groups, QString());
    QStringList names;
    const auto& store = Store();
    for (auto it = store.cbegin(); it != store.cend(); ++it) {
        const QString& key = it.key();
        if (!key.contains(prefix))
            continue;
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        names.append(slash < 0 ? key : key.mid(slash));
    }
    return names;
}

int RemoveAppSetting(const QString& key)
{
    return Store().remove(key) > 0 ? 1 : 0;
}

void ClearAppSettings()
{
    Store().clear();
}
