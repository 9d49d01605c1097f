// Includes nothing of Qt, so a name that Qt's headers define as a macro is
// free here: a shared precompiled header that brings those headers in must
// not make the clang syntax check fail this source.
int ClangAcceptsWithoutQtSignals(int signals)
{
    return signals + 1;
}
