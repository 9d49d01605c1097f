// g++ only warns about the storage class `register`, which C++17 took out of
// the language; clang refuses it. The clang syntax check must report this
// source.
#include <QString>

int ClangRejectsLength(const QString& text)
{
    register int length = int(text.size());
    return length;
}
