/*
 * Keeps the expression operators in one constant table and finds a token's row without searching
 * it. FindOperatorRow picks a row index from the token's length and characters, then takes the
 * address of that row in the table. FindOperator and IsOperatorChainToken both build on that
 * lookup. The indices in the two switches are positions in BuildTable's list, so the list and the
 * switches must change together.
 */
#include "symbols/ExpressionOperator.h"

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

// A row's position is not its kind: "*" stands at index 20 but has kind 9, the number
// EvaluateOperator dispatches on. Inserting or moving a row shifts the index of each row after it,
// and the lookup would then return the wrong operators without any error.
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
    // Built on the first call, which C++ makes thread-safe for a local static, and constant
    // afterwards, so pointers to its rows stay valid between calls.
    static const QList<CExpressionOperator> table = BuildTable();
    return table;
}

namespace {

// The row index of a token of one character, -1 when it is none.
int OneCharacterRow(char16_t c)
{
    switch (c) {
    case u'[': return 3;
    case u']': return 4;
    case u'.': return 6;
    case u'(': return 8;
    case u')': return 9;
    case u'$': return 10;
    case u'@': return 11;
    case u'~': return 14;
    case u'!': return 15;
    case u'`': return 16;
    case u'#': return 18;
    case u'\'': return 19;
    case u'*': return 20;
    case u'/': return 21;
    case u'%': return 22;
    case u'+': return 23;
    case u'-': return 24;
    case u'<': return 27;
    case u'>': return 29;
    case u'&': return 33;
    case u'^': return 34;
    case u'|': return 35;
    default: return -1;
    }
}

// The row index of a token of two characters (the first row of "++" and
// "--"), -1 when it is none.
int TwoCharacterRow(char16_t a, char16_t b)
{
    switch (a) {
    case u':': return b == u':' ? 0 : -1;
    case u'+': return b == u'+' ? 1 : -1;
    // The second character decides: "->" gives row 7, "--" row 2, and "-=" gives -1.
    case u'-': return b == u'-' ? 2 : b == u'>' ? 7 : -1;
    case u'[': return b == u']' ? 5 : -1;
    case u'<': return b == u'<' ? 25 : b == u'=' ? 28 : -1;
    case u'>': return b == u'>' ? 26 : b == u'=' ? 30 : -1;
    case u'=': return b == u'=' ? 31 : -1;
    case u'!': return b == u'=' ? 32 : -1;
    case u'&': return b == u'&' ? 36 : -1;
    case u'|': return b == u'|' ? 37 : -1;
    default: return -1;
    }
}

} // namespace

const CExpressionOperator* FindOperatorRow(QStringView token)
{
    // Decided by the characters themselves: compiling a text looks up every
    // token several times, and hashing each would cost more than the rest.
    int row = -1;
    // The size is tested before any character is read; an empty token matches no branch and leaves
    // row at -1.
    if (token.size() == 1)
        row = OneCharacterRow(token[0].unicode());
    else if (token.size() == 2)
        row = TwoCharacterRow(token[0].unicode(), token[1].unicode());
    else if (token == QLatin1String("sizeof"))
        row = 17;
    return row < 0 ? nullptr : &OperatorTokenTable()[row];
}

CExpressionOperator FindOperator(const QString& token)
{
    // The copy gives EvaluateNode an operator whose failingOperand, rangesRead and memoryImage it
    // can fill without touching the shared table. An unknown token yields kind 0, which
    // EvaluateOperator answers with -1.
    const CExpressionOperator* row = FindOperatorRow(token);
    return row ? *row : CExpressionOperator{};
}

bool IsOperatorChainRow(const CExpressionOperator& op)
{
    // The arithmetic, shift, comparison, bitwise and logical operators
    // (precedence 5 and looser), whose operands are values, not objects.
    return op.twoOperands != 0 && op.precedence >= 5;
}

bool IsOperatorChainToken(QStringView token)
{
    // An operand's token has no row and gives false; so does "[]", which takes two operands but
    // has precedence 2.
    const CExpressionOperator* op = FindOperatorRow(token);
    return op && IsOperatorChainRow(*op);
}
