/*
 * Splits source and disassembly text into token ranges and finds words, expressions, include names
 * and braces around a position. Both tokenisers are state machines: a character may first close
 * the open token and then, when the state is idle, open a new one. ScanSourceText hands tokens to
 * a callback, so TokenizeSourceLine can collect them in two parallel lists while MaskCommentRanges
 * overwrites them in place. ScanLineStartStates follows the states that span lines and records the
 * one at each line start. The mnemonic column is shared by all threads: TokenizeSourceLine stores
 * it and the disassembly scanner reads it.
 */
#include "foundation/SourceScanner.h"

#include "foundation/FoundationServices.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace {

// Painting asks for one line at a time; the column is set by whoever painted
// last, as the disassembly view expects.
std::atomic<int> g_mnemonicColumn{0};

constexpr int kMaxKeywordLength = 13;
// The longest directives in the list without a blank, #include and #warning, have 8 characters, so
// they pass the length test.
constexpr int kMaxDirectiveLength = 9;

// Compares plain code ranges instead of asking Unicode, so an accented letter is not a word
// character and ends a word.
bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsAsciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

bool IsWordChar(QChar c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_';
}

// Gives the null character outside the text, so the scanners can look one character ahead or back
// without range checks.
QChar At(const QString& text, int i)
{
    return i >= 0 && i < text.size() ? text[i] : QChar();
}

// A quote counts when an even number of backslashes stands right before it.
bool IsUnescaped(const QString& text, int i)
{
    // In a\" the count is 1 and the quote is escaped; in a\\" it is 2 and the quote counts.
    int backslashes = 0;
    for (int j = i - 1; j >= 0 && text[j] == u'\\'; --j)
        ++backslashes;
    return backslashes % 2 == 0;
}

// Appends to both lists together, so kinds[i] belongs to ranges[i]. Empty tokens are dropped here,
// which lets callers pass a length of 0.
void Emit(QList<TokenRange>& ranges, QList<SyntaxTokenKind>& kinds, int start, int length, SyntaxTokenKind kind)
{
    if (length <= 0)
        return;
    ranges.append({start, length});
    kinds.append(kind);
}

// Decides by where the word starts. With the column at 20 and a field width of 8, a word starting
// at 20 to 27 is a mnemonic; from 28 on it is a register if the name is known as one, and
// otherwise a label, as is a word before 20.
SyntaxTokenKind DisassemblyWordKind(const QString& text, int start, int length)
{
    const int column = g_mnemonicColumn.load();
    const int fieldEnd = column + Foundation().MnemonicFieldWidth();
    if (start >= fieldEnd && Foundation().IsRegisterName(text.mid(start, length)))
        return STK_REGISTER;
    if (start >= column && start < fieldEnd)
        return STK_MNEMONIC;
    return STK_LABEL;
}

// Signs, commas and points belong to an immediate as well as hex digits and x. In "#0x10, r1" the
// token is therefore "#0x10," and the blank ends it.
bool IsImmediateChar(QChar c)
{
    const char16_t u = c.unicode();
    return IsAsciiDigit(c) || u == '+' || u == ',' || u == '-' || u == '.' || (u >= 'A' && u <= 'F') ||
           (u >= 'a' && u <= 'f') || u == 'X' || u == 'x';
}

// A word can start only after one of these or at the start of the text, which keeps the x and the
// F of 0x1F from starting one.
bool IsDisassemblyWordLead(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '(' || u == ',' || u == '-' || u == '.' || u == '=' || u == '[' || u == '{';
}

// Characters an expression path around a cursor may hold.
bool IsPathChar(QChar c)
{
    const char16_t u = c.unicode();
    return IsWordChar(c) || u == '[' || u == ']' || u == '-' || u == '>' || u == '.' || u == ':';
}

// Where the walk of IsInsideOpenBracket stops: the index after the first
// character left of the position that cannot be part of a path.
int PathStart(const QString& text, int position)
{
    // For "x = a[i" and position 7 the walk stops at the blank at index 3 and the result is 4.
    int i = std::min(position, int(text.size())) - 1;
    while (i >= 0 && IsPathChar(text[i]))
        --i;
    return i + 1;
}

// A position equal to the text size is kept: it stands for a cursor behind the last character.
int ClampPosition(const QString& text, int position)
{
    return std::clamp(position, 0, int(text.size()));
}

} // namespace

// ScanSourceText uses this set on both sides of a word: one starts at the beginning of the text or
// after such a character, and inside the text it can be a keyword only when one follows. The point
// is not in the set, so the b of a.b gets no token.
bool IsDelimiterChar(QChar c)
{
    switch (c.unicode()) {
    case '\t': case ' ': case '(': case ')': case '*': case ',': case ':':
    case ';': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

const QSet<QString>& CppKeywordList()
{
    // Built on the first call and shared from then on; C++ makes the initialisation of a local
    // static thread-safe.
    static const QSet<QString> list = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char16_t", "char32_t", "class", "compl", "const", "constexpr", "const_cast",
        "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
        "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int",
        "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
        "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "return", "short",
        "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
        "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned",
        "using", "uchar", "uint", "ulong", "ushort", "virtual", "void", "volatile", "wchar_t", "while",
        "xor", "xor_eq", "override", "final", "null",
    };
    return list;
}

const QSet<QString>& PreprocessorDirectiveList()
{
    // The two "defined" forms can never match a directive token, which ends
    // at the blank; they are kept so the list reads as the full set.
    static const QSet<QString> list = {
        "#include", "#define", "#undef",  "#if",    "#ifdef", "#ifndef",    "#error",
        "#pragma",  "#else",   "#elif",   "#endif", "#warning", "#if defined", "#elif defined",
    };
    return list;
}

namespace {

// The scanner of every language but disassembly: hands each token to
// onToken(start, length, kind) and returns the state at the end of the text.
// One pass over the text whatever it holds; what onToken does decides the
// cost.
template <typename EmitToken>
int ScanSourceText(int language, const QString& text, int startState, EmitToken&& onToken)
{
    // Keywords are looked up for C and C++ alone; comments, strings and directives are recognised
    // whatever the language.
    const bool cLike = language == SLK_C || language == SLK_CPP;
    const int n = int(text.size());
    int st = startState;
    // A token carried over from the text before continues at index 0; a token opened here sets its
    // own start.
    int tokenStart = 0;
    // Holds the state of the token closed last, until an idle character that opens nothing sets it
    // to 0.
    int lastClosed = st;

    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        bool finished = false;
        switch (st) {
        case SSS_BLOCK_COMMENT:
            if (i >= 1 && c == u'/' && text[i - 1] == u'*') {
                onToken(tokenStart, i - tokenStart + 1, STK_COMMENT);
                st = SSS_IDLE;
                finished = true;
            }
            break;
        case SSS_LINE_COMMENT:
        case SSS_SEMICOLON_COMMENT:
            // The newline becomes part of the comment token. It then runs through the opening
            // rules with the state idle, and matches none of them.
            if (c == u'\n') {
                onToken(tokenStart, i - tokenStart + 1, STK_COMMENT);
                st = SSS_IDLE;
            }
            break;
        case SSS_IDENTIFIER:
            // The character that ends a word is not part of it and goes on to the opening rules,
            // so the quote in x"a" closes the word and opens a string.
            if (!IsWordChar(c)) {
                st = SSS_IDLE;
                lastClosed = 0;
                const int length = i - tokenStart;
                if (cLike && IsDelimiterChar(c) && length <= kMaxKeywordLength &&
                    CppKeywordList().contains(text.mid(tokenStart, length))) {
                    onToken(tokenStart, length, STK_KEYWORD);
                    lastClosed = SSS_IDENTIFIER;
                } else {
                    onToken(tokenStart, length, STK_IDENTIFIER);
                }
            }
            break;
        case SSS_STRING:
        case SSS_CHAR:
            if (c == (st == SSS_STRING ? u'"' : u'\'') && IsUnescaped(text, i)) {
                onToken(tokenStart, i - tokenStart + 1, STK_STRING);
                // Must be taken from st before st is reset, because the same quote goes on to the
                // opening rules below.
                lastClosed = st;
                st = SSS_IDLE;
            }
            break;
        case SSS_INCLUDE_NAME:
            if (c == u'>') {
                onToken(tokenStart, i - tokenStart + 1, STK_STRING);
                st = SSS_IDLE;
                lastClosed = SSS_INCLUDE_NAME;
            }
            break;
        case SSS_DIRECTIVE:
            if (!IsAsciiLetter(c) && c != u'_') {
                st = SSS_IDLE;
                const int length = i - tokenStart;
                // A name that is not in the list, such as #region, gets no token at all.
                if (length <= kMaxDirectiveLength &&
                    PreprocessorDirectiveList().contains(text.mid(tokenStart, length))) {
                    onToken(tokenStart, length, STK_DIRECTIVE);
                    lastClosed = SSS_DIRECTIVE;
                } else {
                    lastClosed = 0;
                }
            }
            break;
        default:
            break;
        }
        if (st != SSS_IDLE || finished)
            continue;

        // The rules on the last closed kind keep the closing quote of a
        // string or literal from opening a new one.
        const QChar next = At(text, i + 1);
        const QChar prev = At(text, i - 1);
        // Stays -1 when no rule applies; otherwise it is the state to enter, and the first rule
        // that fits wins. A single quote right after 0 or 1 does not open a character literal, so
        // the one in 10'000 is passed over.
        int start = -1;
        if (c == u'/' && next == u'/')
            start = SSS_LINE_COMMENT;
        else if (c == u'/' && next == u'*')
            start = SSS_BLOCK_COMMENT;
        else if (c == u';' && language == SLK_ASSEMBLER)
            start = SSS_SEMICOLON_COMMENT;
        else if (c == u'\'' && lastClosed != SSS_CHAR && prev != u'0' && prev != u'1')
            start = SSS_CHAR;
        else if (c == u'"' && IsUnescaped(text, i) && lastClosed != SSS_STRING)
            start = SSS_STRING;
        else if (c == u'<' && lastClosed == SSS_DIRECTIVE)
            start = SSS_INCLUDE_NAME;
        else if ((IsAsciiLetter(c) || c == u'_') && (i == 0 || IsDelimiterChar(prev)))
            start = SSS_IDENTIFIER;
        else if (c == u'#')
            start = SSS_DIRECTIVE;

        if (start >= 0) {
            st = start;
            // The opening character belongs to the token, so comments and strings are reported
            // with their delimiters.
            tokenStart = i;
        } else {
            lastClosed = 0;
        }
    }

    // Whatever is still open is reported up to the end of the text. Block comments, strings,
    // character literals and include names also keep their state for the next text, while line
    // comments, words and directives go back to idle. An empty line inside a block comment has
    // length 0 here and passes its state on unchanged.
    const int length = n - tokenStart;
    switch (st) {
    case SSS_BLOCK_COMMENT:
        onToken(tokenStart, length, STK_COMMENT);
        break;
    case SSS_LINE_COMMENT:
    case SSS_SEMICOLON_COMMENT:
        onToken(tokenStart, length, STK_COMMENT);
        st = SSS_IDLE;
        break;
    case SSS_IDENTIFIER:
        // A word that runs to the end of the text needs no delimiter after it to count as a
        // keyword.
        if (cLike && CppKeywordList().contains(text.mid(tokenStart, length)))
            onToken(tokenStart, length, STK_KEYWORD);
        st = SSS_IDLE;
        break;
    case SSS_STRING:
    case SSS_CHAR:
    case SSS_INCLUDE_NAME:
        onToken(tokenStart, length, STK_STRING);
        break;
    case SSS_DIRECTIVE:
        if (PreprocessorDirectiveList().contains(text.mid(tokenStart, length)))
            onToken(tokenStart, length, STK_DIRECTIVE);
        st = SSS_IDLE;
        break;
    default:
        break;
    }
    return st;
}

} // namespace

// Replaces the contents of both lists. For source languages state is read as the state the line
// starts in and receives the one it ends in; with null the line starts idle and the end state is
// dropped.
void TokenizeSourceLine(int language, int mnemonicColumn, const QString& text, QList<TokenRange>& ranges,
                        QList<SyntaxTokenKind>& kinds, int* state)
{
    // Stored before the branch because DisassemblyWordKind reads it during the call below.
    g_mnemonicColumn = mnemonicColumn;
    if (language == SLK_DISASSEMBLY) {
        // Each disassembly line starts from 0 whatever *state holds, so nothing carries over from
        // the line before.
        int st = 0;
        TokenizeDisassemblyLine(text, ranges, kinds, &st);
        if (state)
            *state = st;
        return;
    }
    ranges.clear();
    kinds.clear();
    const int st = ScanSourceText(language, text, state ? *state : SSS_IDLE,
                                  [&](int start, int length, SyntaxTokenKind kind) {
                                      Emit(ranges, kinds, start, length, kind);
                                  });
    if (state)
        *state = st;
}

// Works like ScanSourceText but knows just three tokens: a name in angle brackets, an immediate
// after '#' and a word. The mnemonic column must be set beforehand, since it decides the kind of a
// word.
void TokenizeDisassemblyLine(const QString& text, QList<TokenRange>& ranges, QList<SyntaxTokenKind>& kinds,
                             int* state)
{
    ranges.clear();
    kinds.clear();
    const int n = int(text.size());
    int st = state ? *state : SSS_IDLE;
    int tokenStart = 0;

    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (st == SSS_IDLE)
            tokenStart = i;
        switch (st) {
        case SSS_SYMBOL_REF:
            // Anything up to the closing bracket belongs to the name, so in <main+0x10> the number
            // is part of the label.
            if (c == u'>') {
                Emit(ranges, kinds, tokenStart, i - tokenStart + 1, STK_LABEL);
                st = SSS_IDLE;
            }
            break;
        case SSS_IMMEDIATE:
            // As with words below, the ending character is left out of the token and may open the
            // next one: in "#4<f>" the bracket ends the immediate and starts a symbol reference.
            if (!IsImmediateChar(c)) {
                st = SSS_IDLE;
                Emit(ranges, kinds, tokenStart, i - tokenStart, STK_IMMEDIATE);
            }
            break;
        case SSS_WORD:
            if (!IsWordChar(c)) {
                st = SSS_IDLE;
                Emit(ranges, kinds, tokenStart, i - tokenStart, DisassemblyWordKind(text, tokenStart, i - tokenStart));
            }
            break;
        default:
            break;
        }
        if (st != SSS_IDLE)
            continue;
        if (c == u'<')
            st = SSS_SYMBOL_REF;
        else if (c == u'#')
            st = SSS_IMMEDIATE;
        else if ((IsAsciiLetter(c) || c == u'_') && (i == 0 || IsDisassemblyWordLead(text[i - 1])))
            st = SSS_WORD;
        if (st != SSS_IDLE)
            tokenStart = i;
    }

    // An immediate or a word ends with the text. An unclosed symbol reference is reported too but
    // keeps its state, so a caller that passes the same state again continues inside it.
    const int length = n - tokenStart;
    switch (st) {
    case SSS_SYMBOL_REF:
        Emit(ranges, kinds, tokenStart, length, STK_LABEL);
        break;
    case SSS_IMMEDIATE:
        Emit(ranges, kinds, tokenStart, length, STK_IMMEDIATE);
        st = SSS_IDLE;
        break;
    case SSS_WORD:
        Emit(ranges, kinds, tokenStart, length, DisassemblyWordKind(text, tokenStart, length));
        st = SSS_IDLE;
        break;
    default:
        break;
    }
    if (state)
        *state = st;
}

// Makes the ranges cover the whole text. For length 10 and tokens {2, 3} and {6, 2} the result is
// {0, 2}, {2, 3}, {5, 1}, {6, 2} and {8, 2}, with the added ranges plain. The tokens must come in
// order of their start.
void FillRangeGaps(QList<TokenRange>& ranges, QList<SyntaxTokenKind>& kinds, int textLength)
{
    QList<TokenRange> outRanges;
    QList<SyntaxTokenKind> outKinds;
    // Without tokens there is one plain range, even for a text of length 0.
    if (ranges.isEmpty()) {
        outRanges.append({0, textLength});
        outKinds.append(STK_PLAIN);
    } else {
        int covered = 0;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const TokenRange r = ranges[i];
            if (r.start > covered) {
                outRanges.append({covered, r.start - covered});
                outKinds.append(STK_PLAIN);
            }
            outRanges.append(r);
            // A kinds list shorter than the ranges is accepted; the ranges without a kind become
            // plain.
            outKinds.append(i < kinds.size() ? kinds[i] : STK_PLAIN);
            // The maximum keeps a token that ends inside an earlier one from moving the covered
            // end back.
            covered = std::max(covered, r.start + r.length);
        }
        if (covered < textLength) {
            outRanges.append({covered, textLength - covered});
            outKinds.append(STK_PLAIN);
        }
    }
    ranges = std::move(outRanges);
    kinds = std::move(outKinds);
}

void ScanLineStartStates(const QString& text, QList<int>& states)
{
    states.clear();
    if (text.isEmpty())
        return;
    states.append(SSS_IDLE);
    int st = SSS_IDLE;
    int lastClosed = SSS_IDLE;
    const int n = int(text.size());
    // The same rules as TokenizeSourceLine, for the states that can span lines.
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        // As in ScanSourceText, the slash that closes a comment must not open another one.
        bool finished = false;
        switch (st) {
        case SSS_BLOCK_COMMENT:
            if (i >= 1 && c == u'/' && text[i - 1] == u'*') {
                st = SSS_IDLE;
                finished = true;
            }
            break;
        case SSS_LINE_COMMENT:
            if (c == u'\n')
                st = SSS_IDLE;
            break;
        case SSS_STRING:
        case SSS_CHAR:
            if (c == (st == SSS_STRING ? u'"' : u'\'') && IsUnescaped(text, i)) {
                lastClosed = st;
                st = SSS_IDLE;
            }
            break;
        default:
            break;
        }
        if (st == SSS_IDLE && !finished) {
            const QChar next = At(text, i + 1);
            const QChar prev = At(text, i - 1);
            if (c == u'/' && next == u'/')
                st = SSS_LINE_COMMENT;
            else if (c == u'/' && next == u'*')
                st = SSS_BLOCK_COMMENT;
            else if (c == u'\'' && lastClosed != SSS_CHAR && prev != u'0' && prev != u'1')
                st = SSS_CHAR;
            else if (c == u'"' && IsUnescaped(text, i) && lastClosed != SSS_STRING)
                st = SSS_STRING;
            else
                lastClosed = SSS_IDLE;
        }
        // Recorded after the newline has been handled, so a line comment it closed does not reach
        // the next line, while an open block comment or string does.
        if (c == u'\n')
            states.append(st);
    }
}

void CollectCommentRanges(const QString& text, QList<TokenRange>& ranges)
{
    QList<TokenRange> all;
    QList<SyntaxTokenKind> kinds;
    int state = SSS_IDLE;
    // TokenizeSourceLine stores the column it is given, so the current one is handed back to it.
    // The whole text is scanned in one call from the idle state, so a comment over several lines
    // is one range.
    TokenizeSourceLine(SLK_OTHER, g_mnemonicColumn.load(), text, all, kinds, &state);
    ranges.clear();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (kinds[i] == STK_COMMENT)
            ranges.append(all[i]);
}

void MaskCommentRanges(QString& text, QChar fill)
{
    // Callers search project texts for code (command names, braces); what
    // stands inside a literal is data, as it is inside a comment. The scan
    // reads the text as it was while the copy is written, and keeps no list
    // of tokens: large project files are masked in one linear pass.
    const QString original = text;
    // data() detaches text from the copy it shares its buffer with, so writing through out leaves
    // the scanned original as it was.
    QChar* out = text.data();
    const int size = int(text.size());
    ScanSourceText(SLK_OTHER, original, SSS_IDLE, [&](int start, int length, SyntaxTokenKind kind) {
        if (kind != STK_COMMENT && kind != STK_STRING)
            return;
        const int end = std::min(size, start + length);
        // Line breaks stay and each other character is replaced one for one, so offsets and line
        // numbers in the masked text match the original. The delimiters are overwritten too.
        for (int i = std::max(0, start); i < end; ++i)
            if (out[i] != u'\r' && out[i] != u'\n')
                out[i] = fill;
    });
}

// Treats position as a cursor between two characters and walks left from the one before it and
// right from the one after it. In "foo bar" with position 5 the result is start 4 and length 3.
// '#' counts as part of a word, so #define is found whole.
void FindWordBounds(const QString& text, int position, int* start, int* length)
{
    position = ClampPosition(text, position);
    auto isWord = [](QChar c) { return IsWordChar(c) || c == u'#'; };
    int i = std::max(position - 1, 0);
    while (i >= 0 && i < text.size() && isWord(text[i]))
        --i;
    const int s = i + 1;
    int j = position;
    while (j < text.size() && isWord(text[j]))
        ++j;
    if (start)
        *start = s;
    // At position 0 before a character that is no part of a word, s is 1 and j is 0; the maximum
    // turns that -1 into an empty word.
    if (length)
        *length = std::max(j - s, 0);
}

// Takes qualifiers on the left but stops at the end of the name on the right: in a.b.c with the
// cursor at b the result is a.b.
void FindQualifiedWordBounds(const QString& text, int position, int* start, int* length)
{
    position = ClampPosition(text, position);
    int i = std::max(position - 1, 0);
    while (i >= 0 && i < text.size() && (IsWordChar(text[i]) || text[i] == u'.' || text[i] == u':'))
        --i;
    const int s = i + 1;
    int j = position;
    while (j < text.size() && IsWordChar(text[j]))
        ++j;
    if (start)
        *start = s;
    if (length)
        *length = std::max(j - s, 0);
}

bool IsInsideOpenBracket(const QString& text, int position)
{
    position = ClampPosition(text, position);
    // Counts brackets from the start of the path up to the cursor. In "a[i]" position 3 gives
    // depth 1 and position 4 gives 0. A blank ends the path, so a bracket to the left of one is
    // not seen.
    int depth = 0;
    for (int i = PathStart(text, position); i < position; ++i) {
        if (text[i] == u'[')
            ++depth;
        else if (text[i] == u']')
            --depth;
    }
    return depth > 0;
}

void FindExpressionAt(const QString& text, int position, int* start, int* length)
{
    // A name, member steps, then index groups whose contents are paths too.
    static const QRegularExpression expression(
        QStringLiteral("(?:[a-zA-Z0-9_]+)(?:(?:->|\\.|::)(?:[a-zA-Z0-9_]+))*"
                       "((?:\\[\\s*(?:[a-zA-Z0-9_]+)(?:(?:->|\\.|::)(?:[a-zA-Z0-9_]+))*\\s*\\])*)"));
    static const QRegularExpression memberStep(QStringLiteral("->|\\.|::|\\["));

    // Start 0 and length 0 are the answer when no expression reaches the cursor.
    int resultStart = 0;
    int resultLength = 0;
    const int pos = ClampPosition(text, position);
    const bool inside = IsInsideOpenBracket(text, pos);
    int from = PathStart(text, pos);
    // Tries the matches from left to right, beginning where the path characters around the cursor
    // begin. A match that ends before the cursor is passed over, and one that starts behind it
    // ends the search. A match has at least one character, so from moves on each time.
    while (from < text.size()) {
        const QRegularExpressionMatch m = expression.match(text, from);
        if (!m.hasMatch() || m.capturedStart() > pos)
            break;
        const int s = int(m.capturedStart());
        int len = int(m.capturedLength());
        // Cut the path before the first step at or after the cursor.
        const int searchFrom = std::max(pos, s);
        int cut = -1;
        // With the cursor at b in a->b.c the next step is the point, so the result is a->b. Inside
        // an open bracket only a further '[' cuts, so with the cursor at b in a[b.c] the whole of
        // a[b.c] is taken.
        if (inside) {
            cut = int(text.indexOf(u'[', searchFrom));
        } else {
            const QRegularExpressionMatch step = memberStep.match(text, searchFrom);
            if (step.hasMatch())
                cut = int(step.capturedStart());
        }
        // A step found behind the end of the match belongs to other text and must not change the
        // length.
        if (cut >= 0 && cut < s + len)
            len = cut - s;
        if (s + len >= pos) {
            resultStart = s;
            resultLength = len;
            break;
        }
        from = int(m.capturedEnd());
    }
    if (start)
        *start = resultStart;
    if (length)
        *length = resultLength;
}

// Looks at the whole line the position is on, wherever in it the cursor stands, and does not check
// for the word #include. In #include "a.h" the quotes are at 9 and 13, which gives start 10 and
// length 3. Without a pair of delimiters the result is start -1 and length 0.
void FindIncludeNameAt(const QString& text, int position, int* start, int* length)
{
    int s = -1;
    int len = 0;
    if (!text.isEmpty() && position >= 0) {
        const int pos = std::min(position, int(text.size()));
        // Searching from pos - 1 puts a cursor right before a newline on the line that newline
        // ends. Position 0 is handled apart because lastIndexOf takes -1 as the last character of
        // the text.
        const int lineStart = pos > 0 ? int(text.lastIndexOf(u'\n', pos - 1)) + 1 : 0;
        int lineEnd = int(text.indexOf(u'\n', lineStart));
        if (lineEnd < 0)
            lineEnd = int(text.size());
        int open = -1;
        for (int i = lineStart; i < lineEnd && open < 0; ++i)
            if (text[i] == u'"' || text[i] == u'<')
                open = i;
        int close = -1;
        // The test of open keeps this loop from running when there is no opening delimiter, as
        // open + 1 would then be 0.
        for (int i = open + 1; open >= 0 && i < lineEnd && close < 0; ++i)
            if (text[i] == u'"' || text[i] == u'>')
                close = i;
        if (open >= 0 && close >= 0) {
            s = open + 1;
            len = close - open - 1;
        }
    }
    if (start)
        *start = s;
    if (length)
        *length = len;
}

// The search begins inside the block, so startPosition must lie behind the opening brace; starting
// on it would count it twice. In "{a{b}c}" a start of 1 gives 6. Braces in comments and strings
// count as well, unless the text has gone through MaskCommentRanges first.
int FindMatchingBrace(const QString& text, int startPosition)
{
    if (startPosition < 0 || startPosition >= text.size())
        return -1;
    int depth = 1;
    for (int i = startPosition; i < text.size(); ++i) {
        if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}' && --depth == 0)
            return i;
    }
    return -1;
}
