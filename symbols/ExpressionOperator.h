#pragma once
// The expression language's operators: one static table that every stage
// of the evaluator consults, and the lookup of a row by its token text.
// Some operators are written with substitute characters in token lists:
// "`" dereference, "@" address-of, "#" unary plus, "'" unary minus and "$"
// cast.
#include "foundation/Types.h"
#include "symbols/ExprMemoryImage.h"

#include <QList>
#include <QString>
#include <QStringView>

struct CExpressionOperator {
    U32 kind = 0; // 1..38; 0: the token is an operand
    QList<ExprMemRange> rangesRead;
    ExprMemoryImage memoryImage;
    U8 twoOperands = 0;
    U8 leftToRight = 0;
    U32 precedence = 0; // 1 binds tightest, 14 loosest
    I32 failingOperand = 0;
    QString token;
};

constexpr int OperatorTokenCount = 38;

// The rows in table order.
const QList<CExpressionOperator>& OperatorTokenTable();

// A copy of the first row whose token equals the text (case-sensitive); the
// default operator when none does. "++" and "--" therefore always give the
// postfix kinds 1 and 2.
CExpressionOperator FindOperator(const QString& token);
// The first row whose token equals the text, or null: the same lookup
// without a copy, for the passes that only read the row.
const CExpressionOperator* FindOperatorRow(QStringView token);

// Whether the operator is one of those that form chains such as a + b + c
// or a * b + c * d (two operands, precedence 5 or looser): a chain's left
// operands are walked in a loop, and a chain however long nests one level.
bool IsOperatorChainRow(const CExpressionOperator& op);
bool IsOperatorChainToken(QStringView token);
