#pragma once
// Register names for the texts of data locations: the name the probe
// library gives a probe register index, which the core module maps a
// location's register number to.
#include <QStringList>

QStringList ProbeRegisterNames(int probeRegisterIndex);
