#include "symbols/CExpression.h"

#include "foundation/NumberParse.h"
#include "symbols/CSymbol.h"
#include "symbols/CTypeDesc.h"
#include "symbols/ExpressionOperator.h"

#include <algorithm>

namespace {

// A token index past the end reads as the empty text.
QString At(const QStringList& tokens, qsizetype i)
{
    return i >= 0 && i < tokens.size() ? tokens[i] : QString();
}

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsNumberBodyChar(QChar c)
{
    return IsAsciiDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || c == QLatin1Char('X') || c == QLatin1Char('x')
        || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('+');
}

bool IsNumberSuffixChar(QChar c)
{
    return c == QLatin1Char('l') || c == QLatin1Char('L') || c == QLatin1Char('u') || c == QLatin1Char('U');
}

bool IsNameChar(QChar c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('_') || c == QLatin1Char(',');
}

} // namespace

int CExpression::Tokenize(const QString& text, int& position, QString& token)
{
    qsizetype pos = position < 0 ? 0 : position;
    const qsizetype n = text.size();
    // Only the space is a blank: a tab ends tokenizing.
    while (pos < n && text[pos] == QLatin1Char(' '))
        ++pos;
    if (pos >= n) {
        position = int(pos);
        return -1;
    }
    const QChar c = text[pos];
    qsizetype end = pos + 1;
    if (c.isNumber()) {
        // Minus and plus belong to a number so that 1e-5 stays one token.
        while (end < n && IsNumberBodyChar(text[end]))
            ++end;
        while (end < n && IsNumberSuffixChar(text[end]))
            ++end;
        const QString number = text.mid(pos, end - pos);
        // A floating constant may end in C's "f" of a float: 1.5f, 1e3f.
        const bool floatSuffix = number.size() > 1 && number.back().toLower() == QLatin1Char('f')
            && !number.startsWith(QLatin1String("0x")) && !number.startsWith(QLatin1String("0X"))
            && (number.contains(QLatin1Char('.')) || number.contains(QLatin1Char('e')) || number.contains(QLatin1Char('E')));
        if (!IsNumberText(number, true) && !(floatSuffix && IsNumberText(number.chopped(1), true)))
            return -2;
        token = number;
        position = int(end);
        return 0;
    }
    if (IsAsciiLetter(c) || c == QLatin1Char('_') || c == QLatin1Char(',')) {
        while (end < n && IsNameChar(text[end]))
            ++end;
        token = text.mid(pos, end - pos);
        position = int(end);
        return 0;
    }
    const QStringView rest(text);
    if (pos + 1 < n && FindOperatorRow(rest.sliced(pos, 2))) {
        token = text.mid(pos, 2);
        position = int(pos + 2);
        return 0;
    }
    if (FindOperatorRow(rest.sliced(pos, 1))) {
        token = QString(c);
        position = int(pos + 1);
        return 0;
    }
    return -2;
}

// Text that can only begin an operand, never a binary operator's right
// side: a name, a number, an opening parenthesis, "~" or "!".
static bool OnlyStartsAnOperand(const QString& token)
{
    if (token.isEmpty())
        return false;
    const QChar c = token.at(0);
    return c.isLetterOrNumber() || c == QLatin1Char('_') || token == QLatin1String("(") || token == QLatin1String("~")
           || token == QLatin1String("!");
}

bool IsCastAt(const QString& token, const QString& next, const QString& afterNext, const QString& operand)
{
    if (token == QLatin1String("*") && next == QLatin1String(")"))
        return true;
    if (token == QLatin1String("]") && next == QLatin1String(")") && !FindOperatorRow(afterNext))
        return !afterNext.isEmpty();
    if (token == QLatin1String("(") && afterNext == QLatin1String(")")) {
        const CTypeDesc type = CTypeDesc::CTypeDescFromText(0, next);
        if (type.GetBaseTypeCode() != 0 && type.GetDeclarators().isEmpty())
            return true;
        // A type the program names, as in (int32_t)x, casts what follows
        // it; a variable in parentheses is never followed by an operand.
        return OnlyStartsAnOperand(operand) && IsSymbolPathText(next) && FindTypeByName(next) != 0;
    }
    return false;
}

// C's spellings of a base type in several words ("unsigned short", "long
// unsigned int") inside parentheses become one type word, as "ushort" is.
static void JoinBaseTypeWords(QStringList& tokens)
{
    static const QStringList words{QStringLiteral("unsigned"), QStringLiteral("signed"), QStringLiteral("short"),
                                   QStringLiteral("long"),     QStringLiteral("int"),    QStringLiteral("char"),
                                   QStringLiteral("double"),   QStringLiteral("const"),  QStringLiteral("volatile")};
    for (qsizetype open = 0; open < tokens.size(); ++open) {
        if (tokens[open] != QLatin1String("("))
            continue;
        // A tag and its name, as in sizeof(struct rec) or sizeof(struct
        // ns::T), are one type word.
        static const QStringList tags{QStringLiteral("struct"), QStringLiteral("union"), QStringLiteral("enum"),
                                      QStringLiteral("class")};
        if (tags.contains(At(tokens, open + 1)) && IsSymbolPathText(At(tokens, open + 2))) {
            qsizetype last = open + 2;
            while (At(tokens, last + 1) == QLatin1String("::") && IsSymbolPathText(At(tokens, last + 2)))
                last += 2;
            if (At(tokens, last + 1) == QLatin1String(")")) {
                const QString joined = tokens[open + 1] + QLatin1Char(' ') + tokens.mid(open + 2, last - open - 1).join(QString());
                tokens.remove(open + 1, last - open);
                tokens.insert(open + 1, joined);
                continue;
            }
        }
        qsizetype close = open + 1;
        while (close < tokens.size() && words.contains(tokens[close]))
            ++close;
        // C's "unsigned" and "signed" alone are unsigned int and int.
        if (close == open + 2 && At(tokens, close) == QLatin1String(")")
            && (tokens[open + 1] == QLatin1String("unsigned") || tokens[open + 1] == QLatin1String("signed"))) {
            tokens[open + 1] = tokens[open + 1] == QLatin1String("unsigned") ? QStringLiteral("unsigned int")
                                                                              : QStringLiteral("int");
            continue;
        }
        if (close - open - 1 < 2 || At(tokens, close) != QLatin1String(")"))
            continue;
        const QString joined = tokens.mid(open + 1, close - open - 1).join(QLatin1Char(' '));
        if (CTypeDesc::CTypeDescFromText(0, joined).GetBaseTypeCode() == 0)
            continue;
        tokens.remove(open + 1, close - open - 1);
        tokens.insert(open + 1, joined);
    }
}

namespace {

bool IsNameToken(const QString& token)
{
    return !token.isEmpty() && (IsAsciiLetter(token[0]) || token[0] == QLatin1Char('_'));
}

// Where the argument list of a template name that opens at open ("<")
// closes, -1 when the tokens there are no such list: names, numbers,
// "::", "*", "&" and nested lists only.
qsizetype TemplateListEnd(const QStringList& tokens, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < tokens.size(); ++k) {
        const QString& t = tokens[k];
        if (t == QLatin1String("<")) {
            ++depth;
        } else if (t == QLatin1String(">") || t == QLatin1String(">>")) {
            depth -= int(t.size());
            if (depth < 0)
                return -1;
            if (depth == 0)
                return k;
        } else if (!IsNameToken(t) && !(t[0].isNumber()) && t != QLatin1String("::") && t != QLatin1String("*")
                   && t != QLatin1String("&")) {
            return -1;
        }
    }
    return -1;
}

} // namespace

// A class template's name with its arguments ("Box<short>") is one name
// token. "<" and ">" are operators too, so the tokens join only where no
// comparison could stand: before ")", "::", a pointer's declarator that
// closes a cast, or the end of the text.
static void JoinTemplateNames(QStringList& tokens)
{
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (!IsNameToken(tokens[i]) || tokens[i + 1] != QLatin1String("<"))
            continue;
        const qsizetype close = TemplateListEnd(tokens, i + 1);
        if (close < 0)
            continue;
        qsizetype after = close + 1;
        while (At(tokens, after) == QLatin1String("*") || At(tokens, after) == QLatin1String("&"))
            ++after;
        const QString next = At(tokens, after);
        const bool declarators = after > close + 1;
        if (!(next.isEmpty() && !declarators) && next != QLatin1String(")")
            && !(next == QLatin1String("::") && !declarators))
            continue;
        QString name;
        for (qsizetype k = i; k <= close; ++k) {
            // Words stay apart ("unsigned short"); symbols need no blank.
            if (k > i && IsNameToken(tokens[k]) && !name.isEmpty() && name.back().isLetterOrNumber())
                name += QLatin1Char(' ');
            name += tokens[k];
        }
        tokens.remove(i + 1, close - i);
        tokens[i] = name;
    }
}

// The tokens of a type between parentheses as one type text, each word
// followed by a blank; a qualified name stays one word: "geo::Circle *".
static QString TypeTextOf(const QStringList& parts)
{
    QString typeText;
    for (const QString& part : parts) {
        if (part == QLatin1String("::") && typeText.endsWith(QLatin1Char(' ')))
            typeText.chop(1);
        typeText += part;
        if (part != QLatin1String("::"))
            typeText += QLatin1Char(' ');
    }
    return typeText.trimmed();
}

// C's pointer to an array, as in (uint16_t (*)[4])buf or sizeof(int (*)[2]
// [3]), is written with its pointer declarators last, as the program's own
// types are named ("uint16_t [4] *"), so that the cast takes the whole type:
// the parenthesised stars move behind what follows them up to the closing
// parenthesis, and a dimension written as a number becomes a decimal one.
// (Whether the dimensions make an array is the type's to say.)
static void MovePointersToArrays(QStringList& tokens)
{
    for (qsizetype open = 1; open + 1 < tokens.size(); ++open) {
        if (tokens[open] != QLatin1String("(")
            || !(IsNameToken(tokens[open - 1]) || tokens[open - 1] == QLatin1String("*")))
            continue;
        qsizetype close = open + 1;
        while (At(tokens, close) == QLatin1String("*"))
            ++close;
        if (close == open + 1 || At(tokens, close) != QLatin1String(")") || At(tokens, close + 1) != QLatin1String("["))
            continue;
        qsizetype end = close + 1;
        int depth = 0;
        for (; end < tokens.size(); ++end) {
            const QString& t = tokens[end];
            if (t == QLatin1String("(") || t == QLatin1String("["))
                ++depth;
            else if ((t == QLatin1String(")") || t == QLatin1String("]")) && --depth < 0)
                break;
        }
        if (end >= tokens.size() || tokens[end] != QLatin1String(")"))
            continue;
        for (qsizetype k = close + 2; k + 1 < end; ++k) {
            bool ok = false;
            const U64 dimension = tokens[k].toULongLong(&ok, 0);
            if (ok && tokens[k - 1] == QLatin1String("[") && tokens[k + 1] == QLatin1String("]"))
                tokens[k] = QString::number(dimension);
        }
        const QStringList stars = tokens.mid(open + 1, close - open - 1);
        tokens.remove(close, 1);
        tokens.remove(open, close - open);
        end -= close - open + 1;
        for (const QString& star : stars)
            tokens.insert(end, star);
    }
}

int CExpression::ResolveCastOperators(QStringList& tokens)
{
    MovePointersToArrays(tokens);
    JoinBaseTypeWords(tokens);
    qsizetype i = 0;
    while (i < tokens.size()) {
        if (!IsCastAt(At(tokens, i), At(tokens, i + 1), At(tokens, i + 2), At(tokens, i + 3))) {
            ++i;
            continue;
        }
        qsizetype e = -1;
        for (qsizetype k = i; k >= 0; --k) {
            if (tokens[k] == QLatin1String("(")) {
                e = k;
                break;
            }
        }
        if (e >= 0) {
            qsizetype g = tokens.indexOf(QStringLiteral(")"), e);
            if (g < 0)
                g = tokens.size();
            // sizeof(type) keeps its parentheses around the one type word:
            // there is no value to cast.
            const bool sizeofType = At(tokens, e - 1) == QLatin1String("sizeof");
            if (sizeofType) {
                const QString typeText = TypeTextOf(tokens.mid(e + 1, g - e - 1));
                tokens.remove(e + 1, g - e - 1);
                tokens.insert(e + 1, typeText);
                // On behind the closing parenthesis, or behind where the
                // scan stood when that closed before it (sizeof(int *) -
                // char *)p): the parenthesis stays, and the scan would come
                // back to the same place for ever.
                i = i > g ? i - (g - e - 2) + 1 : e + 3;
                continue;
            }
            tokens.removeAt(e);
            const QString typeText = TypeTextOf(tokens.mid(e, g - e - 1));
            tokens.remove(e, std::min(g - e - 1, tokens.size() - e));
            if (e < tokens.size())
                tokens.removeAt(e);
            tokens.insert(e, QStringLiteral("$"));
            tokens.insert(e, typeText);
            i = e + 1;
            continue;
        }
        if (i > 0) {
            tokens[i - 1] += QLatin1Char('*');
            tokens.removeAt(i);
        }
        ++i;
    }
    return 0;
}

int CExpression::ResolveAmbiguousOperators(QStringList& tokens)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString previous = At(tokens, i - 1);
        if (i > 0 && (previous == QLatin1String(")") || previous == QLatin1String("]")))
            continue;
        if (i != 0 && !FindOperatorRow(previous))
            continue;
        QString& t = tokens[i];
        if (t == QLatin1String("*"))
            t = QStringLiteral("`");
        else if (t == QLatin1String("&"))
            t = QStringLiteral("@");
        else if (t == QLatin1String("+"))
            t = QStringLiteral("#");
        else if (t == QLatin1String("-"))
            t = QStringLiteral("'");
    }
    return 0;
}

bool IsFileScopeAt(const QString&, const QString& t1, const QString&, const QString& t3)
{
    return t1 == QLatin1String(".") && t3 == QLatin1String("::");
}

int CExpression::ResolveFileScopes(QStringList& tokens)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!IsFileScopeAt(At(tokens, i), At(tokens, i + 1), At(tokens, i + 2), At(tokens, i + 3)))
            continue;
        const QString joined = At(tokens, i) + At(tokens, i + 1) + At(tokens, i + 2);
        tokens.remove(i, 3);
        tokens.insert(i, joined);
    }
    return 0;
}

QStringList CExpression::CompileTokens(const QString& text, int* tokenizeResult)
{
    QStringList tokens;
    int position = 0;
    QString token;
    int result = 0;
    while ((result = Tokenize(text, position, token)) == 0) {
        if (tokens.size() == kMaxExpressionTokens) {
            result = kTooManyTokens;
            break;
        }
        tokens.append(token);
    }
    if (tokenizeResult)
        *tokenizeResult = result;
    JoinTemplateNames(tokens);
    ResolveCastOperators(tokens);
    ResolveAmbiguousOperators(tokens);
    ResolveFileScopes(tokens);
    return tokens;
}
