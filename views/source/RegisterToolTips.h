#pragma once
// The register catalogue lives in the register window, above the code views:
// the program hands them its tool-tip service for register names.
#include <QString>

#include <functional>

// Shows the register tool tip of a register name after the delay; false when
// no register has that name.
using RegisterToolTipSource = std::function<bool(const QString& name, int delayMs)>;

void SetRegisterToolTipSource(RegisterToolTipSource source);

// False without a source.
bool ShowRegisterToolTipFor(const QString& name, int delayMs);
