// A source both compilers take: the clang syntax check must pass it.
#include <QObject>
#include <QString>

int ClangAcceptsLength(const QString& text)
{
    QObject* none = nullptr;
    return none ? 0 : int(text.size());
}
