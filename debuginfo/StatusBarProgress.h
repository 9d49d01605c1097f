#pragma once
// The status bar's progress indicator as the file loaders drive it. The status
// bar installs its operations here when it is created; until then (and in
// tests without windows) the calls go nowhere.
#include <QString>

struct StatusBarProgressHooks {
    void (*startProgress)(qint64 minimum, qint64 maximum, bool delayed) = nullptr;
    void (*setProgressValue)(qint64 value) = nullptr;
    void (*setProgressMessage)(const QString& text) = nullptr;
    void (*endProgress)() = nullptr;
};

void SetStatusBarProgressHooks(const StatusBarProgressHooks& hooks);
const StatusBarProgressHooks& GetStatusBarProgressHooks();

void StatusBarStartProgress(qint64 minimum, qint64 maximum, bool delayed);
void StatusBarSetProgressValue(qint64 value);
void StatusBarSetProgressMessage(const QString& text);
void StatusBarEndProgress();
