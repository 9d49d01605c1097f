#pragma once
// The per-user interface state kept across runs: an in-memory ordered map
// from "/"-joined group paths and names to values, loaded from the user's
// settings store when the main window is built and written back whole when
// the program ends. User-interface thread only.
#include <QString>
#include <QStringList>
#include <QVariant>

// The persistent copy: the file QSettings' native format keeps for the
// organisation and "Quelt" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config).
QString AppSettingsFilePath();
// A settings file that is not a regular file (a FIFO, a device) is not
// read: the store stays empty, with a warning.
void LoadAppSettings();
// Replaces the persistent copy by the store; the last instance to end
// decides its content. A special file in its place is left alone, with a
// warning.
void SaveAppSettings();

QString MakeAppSettingKey(const QStringList& groups, const QString& name);
void SetAppSetting(const QStringList& groups, const QString& name, const QVariant& value);
bool HasAppSetting(const QStringList& groups, const QString& name);
QVariant GetAppSetting(const QStringList& groups, const QString& name, const QVariant& defaultValue = {});
// The last name (with its leading "/") of every stored key that contains the
// group path, in key order; deeper sub-groups contribute too.
QStringList GetAppSettingKeys(const QStringList& groups);
// 0 or 1.
int RemoveAppSetting(const QString& key);

// Empties the in-memory store (the persistent copy is untouched).
void ClearAppSettings();
