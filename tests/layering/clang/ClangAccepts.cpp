// A source both compilers take: the clang syntax check must pass it.
#include <QString>
#include <QWidget>

int ClangAcceptsLength(const QString& text)
{
    QWidget* none = nullptr;
    return none ? 0 : int(text.size());
}
