#pragma once
// Tests replace the file readers' progress indicator: the functions set below
// receive the progress; those left empty (and all of them after the hooks are
// set empty) go to the services installed before the first override (the
// program's, when a test installed them) or the readers' own.
#include "debuginfo/DebugInfoServices.h"
#include "tests/support/ServiceOverrides.h"

#include <QMutex>

#include <atomic>

struct StatusBarProgressHooks {
    void (*startProgress)(qint64 minimum, qint64 maximum, bool delayed) = nullptr;
    void (*setProgressValue)(qint64 value) = nullptr;
    void (*setProgressMessage)(const QString& text) = nullptr;
    void (*endProgress)() = nullptr;
};

namespace debuginfo_test {

class OverridingDebugInfoServices final : public OverridesOf<DebugInfoServices> {
public:
    void SetHooks(const StatusBarProgressHooks& hooks)
    {
        QMutexLocker lock(&m_mutex);
        m_hooks = hooks;
    }
    void StartProgress(qint64 minimum, qint64 maximum, bool delayed) override
    {
        const auto f = Hooks().startProgress;
        f ? f(minimum, maximum, delayed) : Base().StartProgress(minimum, maximum, delayed);
    }
    void SetProgressValue(qint64 value) override
    {
        const auto f = Hooks().setProgressValue;
        f ? f(value) : Base().SetProgressValue(value);
    }
    void SetProgressMessage(const QString& text) override
    {
        const auto f = Hooks().setProgressMessage;
        f ? f(text) : Base().SetProgressMessage(text);
    }
    void EndProgress() override
    {
        const auto f = Hooks().endProgress;
        f ? f() : Base().EndProgress();
    }

private:
    StatusBarProgressHooks Hooks()
    {
        QMutexLocker lock(&m_mutex);
        return m_hooks;
    }
    QMutex m_mutex;
    StatusBarProgressHooks m_hooks;
};

inline OverridingDebugInfoServices& Overrides()
{
    return InstallOverrides<OverridingDebugInfoServices>();
}

} // namespace debuginfo_test

inline void SetStatusBarProgressHooks(const StatusBarProgressHooks& hooks)
{
    debuginfo_test::Overrides().SetHooks(hooks);
}
