// The program's hook set-up: after it, no hook any layer registered is left
// at its default, and the target-interface system variables are the
// device's own settings.
#include "app/ProgramHooks.h"

#include "foundation/HookRegistry.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/DeviceTypes.h"
#include "tests/support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(ProgramHooks, SetUpInstallsEveryHookAndConnectsTheDeviceSettings)
{
    auto* device = new CDevice;
    InstallProgramHooks(*device);

    QSet<QString> names;
    QStringList left;
    for (const HookInfo& hook : RegisteredHooks()) {
        names.insert(QString::fromLatin1(hook.name));
        if (!hook.installed())
            left.append(QString::fromLatin1(hook.name));
    }
    EXPECT_TRUE(left.isEmpty()) << "left at their defaults: " << left.join(", ").toStdString();
    // One hook of each layer, so that a registry that lost its entries (or a
    // set-up that no longer reaches a layer) does not pass unnoticed.
    for (const char* name : {"SetLogErrorHook", "SetSysVarDeviceStorage", "SetStatusBarProgressHooks",
                             "SetCoreDeviceAccess", "SetSelectedFrameSource", "SetSourceLocationParser"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    // The system variables and the device share their cells, both ways.
    struct Case {
        int variable;
        DEV_CONFIG_PARAMS param;
        I64 fromDevice;
        U64 fromVariable;
    };
    const auto settingOf = [device](int variable) {
        const DEVICE_SETTINGS s = device->GetSettings();
        return variable == VAR_TIF_SPEED ? s.Speed : variable == VAR_TIF_SCAN_CHAIN_POS ? s.DRPre : s.IRPre;
    };
    for (const Case& c : {Case{VAR_TIF_SPEED, DCP_TIF_SPEED, 2000000, 4000000},
                          Case{VAR_TIF_SCAN_CHAIN_POS, DCP_DR_PRE, 3, 5},
                          Case{VAR_TIF_SCAN_CHAIN_LEN, DCP_IR_PRE, 8, 12}}) {
        SCOPED_TRACE(c.variable);
        SysVarEntry* entry = SysVarAt(c.variable);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(device->SetConfigParam(c.param, c.fromDevice), 0);
        EXPECT_EQ(SysVarValue(entry), U64(c.fromDevice));
        ASSERT_EQ(SysVarSetValue(entry, c.fromVariable, false), 0);
        EXPECT_EQ(settingOf(c.variable), I64(c.fromVariable));
    }
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, -1), "4 MHz");

    // A deleted device leaves the variables their own cells again.
    delete device;
    EXPECT_EQ(SysVarSetValue(SysVarAt(VAR_TIF_SPEED), 1000000, false), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TIF_SPEED)), 1000000u);
}
