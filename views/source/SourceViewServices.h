#pragma once
// What the source and disassembly views ask of the layers above them: the
// register catalogue lives in the register window, which shows the tool tip
// of a register named in code. The program installs one implementation at
// set-up; until then, and for each question an implementation does not
// override, no word is a register.
#include "foundation/InstalledServices.h"

#include <QString>

class SourceViewServices {
public:
    // Shows the register tool tip of a register name after the delay; false
    // when no register has that name.
    virtual bool ShowRegisterToolTip(const QString& name, int delayMs);

protected:
    ~SourceViewServices() = default;
};

// Installed once at set-up; null returns the code views to their own answers.
inline void SetSourceViewServices(SourceViewServices* s) { InstalledServices<SourceViewServices>::Set(s); }
// The installed services, or the code views' own answers: never null.
inline SourceViewServices& SourceViews() { return InstalledServices<SourceViewServices>::Get(); }
inline bool SourceViewServicesInstalled() { return InstalledServices<SourceViewServices>::Installed(); }
