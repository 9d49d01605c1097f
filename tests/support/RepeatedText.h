#pragma once
// A text made of one piece repeated between a head and a tail: the long
// chains ("main+main+…"), casts and nestings the tests and benchmarks feed
// the expression evaluator and the windows around it.
#include <QString>

namespace qtest_support {

inline QString RepeatedText(const char* head, const char* piece, int count, const char* tail = "")
{
    const QLatin1String repeated(piece);
    QString text = QLatin1String(head);
    text.reserve(text.size() + qsizetype(count) * repeated.size() + qsizetype(qstrlen(tail)));
    for (int i = 0; i < count; ++i)
        text += repeated;
    return text + QLatin1String(tail);
}

} // namespace qtest_support
