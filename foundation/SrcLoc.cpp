/*
 * Answers a location's text questions by passing the location to the Foundation() hooks, with an
 * empty string standing in for a null text.
 */
#include "foundation/SrcLoc.h"

#include "foundation/FoundationServices.h"

QString CSrcLoc::GetFilePath() const
{
    return Foundation().SourceFilePath(*this);
}

const QString& CSrcLoc::GetFileText(bool openFile) const
{
    // Static because the method returns a reference, which must outlive the call.
    static const QString empty;
    const QString* text = Foundation().SourceFileText(*this, openFile);
    return text ? *text : empty;
}

int CSrcLoc::GetTextOffset() const
{
    return Foundation().SourceTextOffset(*this);
}
