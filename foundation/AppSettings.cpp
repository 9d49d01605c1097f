#include "foundation/AppSettings.h"

#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SaveFile.h"

#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// QString's ordering is by UTF-16 code units, as the store's keys need.
QMap<QString, QVariant>& Store()
{
    static QMap<QString, QVariant> store;
    return store;
}

} // namespace

QString AppSettingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + OrganizationName() + QStringLiteral("/Quelt.conf");
}

void LoadAppSettings()
{
    const QString path = AppSettingsFilePath();
    // QSettings would wait in the open of a FIFO for a writer, before any
    // window is shown, and read a device without end: only a regular file
    // is read, anything else leaves the defaults.
    if (QFileInfo::exists(path)) {
        QString why;
        const int fd = OpenRegularFile(path, 0, &why);
        if (fd < 0) {
            WriteLogWarning(QStringLiteral("The settings file %1 is not read: %2; the default settings are used")
                                .arg(path, why));
            return;
        }
        ::close(fd);
    }
    QSettings persistent(path, QSettings::IniFormat);
    const QStringList keys = persistent.allKeys();
    for (const QString& key : keys)
        Store().insert(key, persistent.value(key));
}

void SaveAppSettings()
{
    const QString path = AppSettingsFilePath();
    // QSettings writes through a link as QSaveFile does, over its target.
    if (const QString why = SaveTargetRefusal(path); !why.isEmpty()) {
        WriteLogWarning(why);
        return;
    }
    QSettings persistent(path, QSettings::IniFormat);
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
