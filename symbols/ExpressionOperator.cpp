#include "symbols/ExpressionOperator.h"

#include <QHash>

namespace {

CExpressionOperator Row(const char* token, U32 kind, U8 twoOperands, U8 leftToRight, U32 precedence)
{
    CExpressionOperator op;
    op.kind = kind;
    op.twoOperands = twoOperands;
    op.leftToRight = leftToRight;
    op.precedence = precedence;
    op.token = QString::fromLatin1(token);
    return op;
}

QList<CExpressionOperator> BuildTable()
{
    return {
        Row("::", 36, 1, 1, 1),
        Row("++", 1, 0, 1, 2),
        Row("--", 2, 0, 1, 2),
        Row("[", 28, 1, 1, 2),
        Row("]", 29, 0, 0, 2),
        Row("[]", 27, 1, 1, 2),
        Row(".", 33, 1, 1, 2),
        Row("->", 32, 1, 1, 2),
        Row("(", 37, 0, 1, 2),
        Row(")", 38, 0, 1, 2),
        Row("$", 34, 1, 1, 3),
        Row("@", 30, 0, 0, 3),
        Row("++", 3, 0, 1, 4),
        Row("--", 4, 0, 1, 4),
        Row("~", 12, 0, 0, 4),
        Row("!", 20, 0, 0, 4),
        Row("`", 31, 0, 0, 4),
        Row("sizeof", 35, 0, 0, 4),
        Row("#", 5, 0, 0, 4),
        Row("'", 6, 0, 0, 4),
        Row("*", 9, 1, 1, 5),
        Row("/", 10, 1, 1, 5),
        Row("%", 11, 1, 1, 5),
        Row("+", 7, 1, 1, 6),
        Row("-", 8, 1, 1, 6),
        Row("<<", 16, 1, 1, 7),
        Row(">>", 17, 1, 1, 7),
        Row("<", 23, 1, 1, 8),
        Row("<=", 25, 1, 1, 8),
        Row(">", 24, 1, 1, 8),
        Row(">=", 26, 1, 1, 8),
        Row("==", 21, 1, 1, 9),
        Row("!=", 22, 1, 1, 9),
        Row("&", 13, 1, 1, 10),
        Row("^", 15, 1, 1, 11),
        Row("|", 14, 1, 1, 12),
        Row("&&", 18, 1, 1, 13),
        Row("||", 19, 1, 1, 14),
    };
}

} // namespace

const QList<CExpressionOperator>& OperatorTokenTable()
{
    static const QList<CExpressionOperator> table = BuildTable();
    return table;
}

namespace {

// Token text -> index of its first row ("++" and "--" have two), built once
// and only read after: evaluations on several threads look tokens up at
// once.
const QHash<QString, int>& LookupMap()
{
    static const QHash<QString, int> map = [] {
        QHash<QString, int> firstRows;
        const QList<CExpressionOperator>& table = OperatorTokenTable();
        for (int i = 0; i < table.size(); ++i) {
            if (!firstRows.contains(table[i].token))
                firstRows.insert(table[i].token, i);
        }
        return firstRows;
    }();
    return map;
}

} // namespace

CExpressionOperator FindOperator(const QString& token)
{
    const QHash<QString, int>& map = LookupMap();
    const auto it = map.constFind(token);
    return it == map.constEnd() ? CExpressionOperator{} : OperatorTokenTable()[*it];
}
