#include "foundation/AppSettings.h"

#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <stdio.h>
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
    // The keys come sorted as the store sorts them: each goes at the end,
    // without a search through the keys before it.
    auto& store = Store();
    for (const QString& key : keys)
        store.insert(store.cend(), key, persistent.value(key));
}

void SaveAppSettings()
{
    const QString path = AppSettingsFilePath();
    // QSettings writes through a link as QSaveFile does, over its target.
    if (const QString why = SaveTargetRefusal(path); !why.isEmpty()) {
        WriteLogWarning(why);
        return;
    }
    // The store is written into a new file beside the one it replaces, which
    // is then renamed over it: the old content is never parsed again only to
    // be dropped, and a second instance never sees a file half-written. A
    // link is followed, as a save over it would.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        WriteLogWarning(QStringLiteral("The settings are not saved: the folder %1 cannot be made").arg(folder));
        return;
    }
    QTemporaryFile fresh(target + QStringLiteral(".XXXXXX"));
    fresh.setAutoRemove(true);
    if (!fresh.open()) {
        WriteLogWarning(QStringLiteral("The settings are not saved to %1: %2").arg(target, fresh.errorString()));
        return;
    }
    fresh.close();
    {
        QSettings persistent(fresh.fileName(), QSettings::IniFormat);
        const auto& store = Store();
        for (auto it = store.cbegin(); it != store.cend(); ++it)
            persistent.setValue(it.key(), it.value());
        persistent.sync();
        if (persistent.status() != QSettings::NoError) {
            WriteLogWarning(QStringLiteral("The settings are not saved to %1: the new file cannot be written").arg(target));
            return;
        }
    }
    // The file keeps the permissions it had; a new one gets the usual ones.
    const QFileDevice::Permissions kept = QFileInfo::exists(target)
        ? QFileInfo(target).permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(fresh.fileName(), kept);
    // The place may have been taken by a special file while the store was
    // written.
    if (const QString why = SaveTargetRefusal(path); !why.isEmpty()) {
        WriteLogWarning(why);
        return;
    }
    if (::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        WriteLogWarning(QStringLiteral("The settings are not saved to %1: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    fresh.setAutoRemove(false);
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
