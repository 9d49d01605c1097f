// The lexer half of the script compiler.
#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESMemory.h"
#include "scripting/engine/ESTextWork.h"

#include <cmath>
#include <cstring>

namespace {

// Each class is a bit, so one table entry can hold several and a scan loop can test them together.
// The character 'e' carries CC_LOWER, CC_EXPMARK and CC_HEX, which gives 0x61.
enum : uint32_t {
    CC_LOWER = 0x01,
    CC_UPPER = 0x02,
    CC_IDSTART = 0x04,
    CC_DIGIT = 0x08,
    CC_EXPSIGN = 0x10,
    CC_EXPMARK = 0x20,
    CC_HEX = 0x40,
    CC_OCTAL = 0x80,
};

// Entry 0 belongs to token kind 129 and the rest follow in order up to 157. Adding or moving an
// entry shifts the names of those after it unless the token kinds move too.
const char* const kCompoundNames[] = {"&=", "|=", "^=", "<<=", ">>=", ">>>=", "+=", "-=", "*=", "/=", "%=",
                                      "||", "&&", "===", "!==", "==", "!=", "<=", ">=", "<<", ">>", ">>>", "++", "--",
                                      "a number", "0", "1", "2", "3"};
// Runs in step with kinds 162 to 180, the same numbers the constructor gives these words in its
// keyword table.
const char* const kWordNames[] = {"this",   "typeof", "delete", "void", "while", "for",     "break",
                                  "continue", "with", "return", "function", "var", "if",     "else",
                                  "in",     "new",    "case",   "default", "switch"};
const char* const kNodeNames[] = {"++", "--", "-", "+", "call", "newcall", "forin", "forvar", "forvarin", "arrayinit",
                                  "objectinit"};
const char* const kLateWords[] = {"catch", "class", "const",  "debugger", "do",    "enum",  "export",
                                  "extends", "finally", "import", "super", "throw", "try"};

// Returns -1 for a character that is not a hex digit, which ScanEscape uses to detect a broken
// escape. Both letter cases give 10 to 15: 'a' is 97 - 87 and 'A' is 65 - 55.
int HexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - 48;
    if (u >= 'a' && u <= 'f')
        return u - 87;
    if (u >= 'A' && u <= 'F')
        return u - 55;
    return -1;
}

} // namespace

// Gives a readable text for a token or node kind. Kinds below 128 are the character itself; the
// larger ranges subtract their first kind to index a name table, so 131 becomes entry 2, "^=". A
// kind with no name here still gives a text, such as "token<181>".
QString ESTokenName(int kind)
{
    if (kind >= 0 && kind < 128)
        return QString(QChar(kind));
    if (kind == 128)
        return QStringLiteral("end of input");
    if (kind >= 129 && kind <= 157)
        return QLatin1String(kCompoundNames[kind - 129]);
    if (kind == 159)
        return QStringLiteral("an identifier");
    if (kind == 161)
        return QStringLiteral("a string");
    if (kind >= 162 && kind <= 180)
        return QLatin1String(kWordNames[kind - 162]);
    if (kind == 184)
        return QStringLiteral("#line");
    if (kind == 185)
        return QStringLiteral("#col");
    if (kind >= 186 && kind <= 196)
        return QLatin1String(kNodeNames[kind - 186]);
    if (kind >= 199 && kind <= 211)
        return QLatin1String(kLateWords[kind - 199]);
    if (kind == 212)
        return QStringLiteral("try-catch");
    if (kind == 213)
        return QStringLiteral("try-finally");
    if (kind == 214)
        return QStringLiteral("try-catch-finally");
    return QStringLiteral("token<%1>").arg(kind);
}

// The counter is shared by the whole process and is not reset, so two calls do not return the same
// generated name: the first gives CG0, the next CG1.
const ESName* ESMakeHiddenName()
{
    static int counter = 0;
    return ESInternName(QStringLiteral("CG%1").arg(counter++));
}

// Fills the two tables that ScanTokenText depends on: the keyword map, which also holds the
// literals true, false and null, and the character classes. SetSource leaves both alone, so one
// compiler can scan several texts.
ESCompiler::ESCompiler(ESContext* cx) : cx_(cx)
{
    static const struct {
        const char* word;
        int kind;
    } words[] = {
        {"break", 168},    {"case", 178},    {"catch", 199},  {"class", 200},  {"const", 201},   {"continue", 169},
        {"debugger", 202}, {"default", 179}, {"delete", 164}, {"do", 203},     {"else", 175},    {"enum", 204},
        {"export", 205},   {"extends", 206}, {"false", 182},  {"finally", 207}, {"for", 167},    {"function", 172},
        {"if", 174},       {"import", 208},  {"in", 176},     {"new", 177},    {"null", 183},    {"return", 171},
        {"super", 209},    {"switch", 180},  {"this", 162},   {"throw", 210},  {"true", 181},    {"try", 211},
        {"typeof", 163},   {"var", 173},     {"void", 165},   {"while", 166},  {"with", 170},
    };
    for (const auto& w : words)
        keywords_.insert(QLatin1String(w.word), w.kind);
    // Only codes below 256 have an entry, and ClassOf answers 0 for the others. A '7' ends up with
    // CC_DIGIT, CC_HEX and CC_OCTAL, so the decimal, hex and octal loops can each accept it.
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t k = 0;
        if (c >= 'a' && c <= 'z')
            k |= CC_LOWER;
        if (c >= 'A' && c <= 'Z')
            k |= CC_UPPER;
        if (c == '$' || c == '_')
            k |= CC_IDSTART;
        if (c >= '0' && c <= '9')
            k |= CC_DIGIT | CC_HEX;
        if (c == '+' || c == '-')
            k |= CC_EXPSIGN;
        if (c == 'e' || c == 'E')
            k |= CC_EXPMARK;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            k |= CC_HEX;
        if (c >= '0' && c <= '7')
            k |= CC_OCTAL;
        classes_[c] = k;
    }
}

// Gives back in one step all that CountCompilerBytes took, so the bytes stay counted for as long
// as the compiler lives.
ESCompiler::~ESCompiler()
{
    ESMemoryGive(countedBytes_);
}

void ESCompiler::CountCompilerBytes(size_t bytes)
{
    // Must come before the addition: if it throws, countedBytes_ still holds only what was really
    // taken, and the destructor gives back the right amount.
    ESMemoryTake(bytes); // std::bad_alloc past the cap
    countedBytes_ += bytes;
}

void ESCompiler::CountEmitted()
{
    // A code byte comes with its line number; the vectors hold up to twice
    // what they were given.
    const size_t bytes = 2 * emittedUncounted_ * (sizeof(uint8_t) + sizeof(int32_t));
    // Cleared before the bytes are counted, so emitted code is not counted twice if
    // CountCompilerBytes throws. With 100 emitted bytes the charge is 2 * 100 * (1 + 4) = 1000.
    emittedUncounted_ = 0;
    CountCompilerBytes(bytes);
}

// Starts a new text from a clean state. The text is kept in source_ because the scan functions
// hold raw pointers into it while they run.
void ESCompiler::SetSource(const QString& text)
{
    source_ = text;
    length_ = int(source_.size());
    position_ = 0;
    line = 1;
    // A negative value means that no token is waiting. Without this reset, a token peeked from the
    // former text would be returned as the first of the new one.
    pushedBack_ = -1;
    newline = false;
    functionDepth_ = 0;
    withDepth_ = 0;
}

// Returns 0 at and past the end of the text, so loops that continue while a class bit is set stop
// there without a length check of their own. The position must not be negative.
uint32_t ESCompiler::ClassOf(int pos) const
{
    if (pos >= length_)
        return 0;
    const ushort u = source_.at(pos).unicode();
    return u < 256 ? classes_[u] : 0;
}

// Hands the line to the context before throwing, so the error can be tied to its place in the
// script. Callers rely on this not returning: ScanString would otherwise read past the end of the
// text.
void ESCompiler::SyntaxError(const QString& message)
{
    cx_->currentLine = line;
    cx_->ThrowSyntaxError(message);
}

// Returns the peeked token if there is one, else scans a new one. At most one token can wait, so
// the parser has a lookahead of one.
int ESCompiler::Scan()
{
    if (pushedBack_ >= 0) {
        const int t = pushedBack_;
        pushedBack_ = -1;
        return t;
    }
    return ScanToken();
}

// Leaves the token for the next Scan, and repeated calls scan only once. The scan has already
// updated newline, line and, for names, strings and numbers, tokenValue, so a caller that still
// needs the former values must save them before peeking.
int ESCompiler::PeekToken()
{
    if (pushedBack_ < 0)
        pushedBack_ = ScanToken();
    return pushedBack_;
}

int ESCompiler::ScanToken()
{
    // Compiling a long text (eval, Function) is work a limit must see.
    const int from = position_;
    const int token = ScanTokenText();
    // Charges the characters passed over, including blanks and comments before the token: two
    // spaces followed by "foo" count as 5. A long comment therefore counts as work although it
    // yields no token.
    ESCountTextWork(cx_, position_ - from);
    return token;
}

// Skips blanks and comments, then returns one token kind. A single-character operator is returned
// as its own character code. The loop runs again only after skipped text; newline is cleared once
// per call, so it tells whether a line end was met on the way to this token.
int ESCompiler::ScanTokenText()
{
    newline = false;
    const QChar* s = source_.constData();
    for (;;) {
        if (position_ >= length_)
            return TK_EOF;
        // The position is moved past the character at once, so the number branches must step back
        // and the identifier branch must start at position_ - 1.
        const QChar c = s[position_++];
        const ushort u = c.unicode();
        // Moves on only when the character matches, so a failed test costs nothing and the next
        // alternative can be tried at the same place.
        auto next = [&](ushort want) {
            if (position_ < length_ && s[position_].unicode() == want) {
                ++position_;
                return true;
            }
            return false;
        };
        switch (u) {
        case 9: case 11: case 12: case 26: case ' ':
            continue;
        case 10:
            ++line;
            newline = true;
            continue;
        // Sets newline but does not count a line, so a CR LF pair adds one line, from the LF.
        case 13:
            newline = true;
            continue;
        case '"': case '\'':
            return ScanString(c);
        case '(': case ')': case ',': case ':': case ';': case '?': case '[': case ']': case '{': case '}': case '~':
            return u;
        case '.':
            // A point before a digit starts a number such as ".5". The step back lets ScanNumber
            // see the point itself and choose its fraction state.
            if (ClassOf(position_) & CC_DIGIT) {
                --position_;
                return ScanNumber(c);
            }
            return '.';
        case '/':
            if (next('='))
                return TK_DIV_ASSIGN;
            if (next('/')) {
                // Stops in front of the line end instead of consuming it, so the main loop still
                // updates line and newline.
                while (position_ < length_ && s[position_].unicode() != 10 && s[position_].unicode() != 13)
                    ++position_;
                continue;
            }
            if (next('*')) {
                for (;;) {
                    if (position_ >= length_)
                        return TK_EOF;
                    const ushort v = s[position_++].unicode();
                    if (v == 10)
                        ++line;
                    else if (v == '*' && position_ < length_ && s[position_].unicode() == '/') {
                        ++position_;
                        break;
                    }
                }
                continue;
            }
            return '/';
        case '!':
            if (next('='))
                return next('=') ? int(TK_NIDENTITY) : TK_NE;
            return '!';
        case '%':
            return next('=') ? int(TK_MOD_ASSIGN) : '%';
        case '&':
            if (next('='))
                return TK_AND_ASSIGN;
            return next('&') ? int(TK_ANDAND) : '&';
        case '*':
            return next('=') ? int(TK_MUL_ASSIGN) : '*';
        case '+':
            if (next('='))
                return TK_ADD_ASSIGN;
            return next('+') ? int(TK_INC) : '+';
        case '-':
            if (next('='))
                return TK_SUB_ASSIGN;
            return next('-') ? int(TK_DEC) : '-';
        case '<':
            if (next('='))
                return TK_LE;
            if (next('<'))
                return next('=') ? int(TK_SHL_ASSIGN) : TK_SHL;
            return '<';
        case '=':
            if (next('='))
                return next('=') ? int(TK_IDENTITY) : TK_EQ;
            return '=';
        case '>':
            if (next('='))
                return TK_GE;
            // Longer operators are tried step by step. For ">>>=" the second '>' matches, '='
            // fails, the third '>' matches and then '=' does, giving TK_USHR_ASSIGN.
            if (next('>')) {
                if (next('='))
                    return TK_SHR_ASSIGN;
                if (next('>'))
                    return next('=') ? int(TK_USHR_ASSIGN) : TK_USHR;
                return TK_SHR;
            }
            return '>';
        case '^':
            return next('=') ? int(TK_XOR_ASSIGN) : '^';
        case '|':
            if (next('='))
                return TK_OR_ASSIGN;
            return next('|') ? int(TK_OROR) : '|';
        default:
            break;
        }
        if (u >= '0' && u <= '9') {
            --position_;
            return ScanNumber(c);
        }
        // A name starts with an ASCII letter, '$' or '_', and digits may follow. The whole word is
        // read before the keyword lookup, so "format" is not taken for "for".
        if (u < 256 && (classes_[u] & (CC_LOWER | CC_UPPER | CC_IDSTART))) {
            const int start = position_ - 1;
            while (ClassOf(position_) & (CC_LOWER | CC_UPPER | CC_IDSTART | CC_DIGIT))
                ++position_;
            const QString text = source_.mid(start, position_ - start);
            const auto it = keywords_.constFind(text);
            if (it != keywords_.constEnd())
                return it.value();
            // The value is the index of the interned name. Keywords return above and leave
            // tokenValue unchanged.
            tokenValue = int(ESInternName(text)->index);
            return TK_IDENT;
        }
        SyntaxError(QStringLiteral("unknown character '%1'").arg(c));
    }
}

// Reads a number with a small state machine, starting at position_ and not from the argument.
// "12.5e3" passes through Integer, Fraction, ExpMark and Exponent, and its text is then converted
// to 12500. The result goes into the constant pool, and tokenValue holds its index there.
int ESCompiler::ScanNumber(QChar)
{
    enum State { Integer, Octal, Hex, FractionStart, Fraction, ExpMark, ExpSign, Exponent, Done };
    const QChar* s = source_.constData();
    int start = position_;
    State state;
    const ushort first = s[position_].unicode();
    double value = 0;
    if (first == '.') {
        state = FractionStart;
        ++position_;
    } else if (first == '0') {
        // A zero that ends the text is finished here, since there is no second character to look
        // at.
        if (position_ + 1 >= length_) {
            ++position_;
            tokenValue = AddNumberConstant(0);
            return TK_NUMBER;
        }
        const ushort second = s[position_ + 1].unicode();
        if (second == '.') {
            state = Fraction;
            position_ += 2;
        } else if (second == 'x' || second == 'X') {
            state = Hex;
            position_ += 2;
            // Moves the start past the prefix so that only digits reach the conversion below.
            start = position_;
        } else {
            // The position stays on the zero, which the loop then takes as the first octal digit.
            // A plain 0 comes this way too and gives 0, while "017" gives 1 * 8 + 7 = 15.
            state = Octal;
        }
    } else {
        state = Integer;
        ++position_;
    }
    State last = state;
    while (state != Done) {
        // At the end of the text both the class and the character are 0, so no state finds a
        // successor and the loop ends.
        const uint32_t k = ClassOf(position_);
        const ushort u = position_ < length_ ? s[position_].unicode() : 0;
        State nextState = Done;
        switch (state) {
        case Integer:
            if (k & CC_DIGIT)
                nextState = Integer;
            else if (k & CC_EXPMARK)
                nextState = ExpMark;
            else if (u == '.')
                nextState = Fraction;
            break;
        case Octal:
            if (k & CC_OCTAL)
                nextState = Octal;
            break;
        case Hex:
            if (k & CC_HEX)
                nextState = Hex;
            break;
        case FractionStart:
        case Fraction:
            if (k & CC_DIGIT)
                nextState = Fraction;
            else if (k & CC_EXPMARK)
                nextState = ExpMark;
            break;
        case ExpMark:
            if (k & CC_EXPSIGN)
                nextState = ExpSign;
            else if (k & CC_DIGIT)
                nextState = Exponent;
            break;
        case ExpSign:
        case Exponent:
            if (k & CC_DIGIT)
                nextState = Exponent;
            break;
        case Done:
            break;
        }
        if (nextState == Done)
            break;
        state = nextState;
        last = state;
        ++position_;
    }
    // An exponent mark or sign with no digits after it is left out of the text to convert, so
    // "5e+" is read as 5.
    int end = position_;
    if (last == ExpMark)
        end -= 1;
    else if (last == ExpSign)
        end -= 2;
    QString text = source_.mid(start, end - start);
    if (last == Octal || last == Hex) {
        // Only a bare "0x" gets here with no digits, because the octal path has at least its zero.
        if (text.isEmpty()) {
            value = ES_NAN;
        } else {
            const int radix = last == Octal ? 8 : 16;
            for (QChar c : text) {
                const ushort u = c.unicode();
                const int digit = u >= '0' && u <= '9' ? u - 48 : (u >= 'a' && u <= 'z' ? u - 87 : u - 55);
                if (digit < 0 || digit >= radix)
                    SyntaxError(QStringLiteral("digit '%1' is not radix %2").arg(c).arg(radix));
                // Adding up in a double means that a very long literal loses low digits instead of
                // wrapping around. For "0x1F" the steps are 1, then 1 * 16 + 15 = 31.
                value = value * radix + digit;
            }
        }
    } else {
        // A text like "5." or ".5e" needs a digit for the reader.
        if (text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('0');
        if (text.startsWith(QLatin1Char('.')))
            text.prepend(QLatin1Char('0'));
        bool ok = false;
        value = text.toDouble(&ok);
        if (!ok)
            value = ES_NAN;
    }
    tokenValue = AddNumberConstant(value);
    return TK_NUMBER;
}

// Returns the position of the value in the constant pool of the current code, adding it if it is
// not there yet.
int ESCompiler::AddNumberConstant(double value)
{
    // Equal values share an entry (0 and -0 compare equal, NaN never does);
    // an index per pool keeps long scripts from a quadratic search.
    if (!code_) {
        // Scanning outside a compilation (a look at the tokens alone).
        scratch_.reset(new ESCode);
        code_ = scratch_.get();
    }
    std::vector<double>& pool = code_->constants;
    // Keyed by the code object, because a position is valid only in the pool it was taken from.
    auto& index = numberIndex_[code_];
    if (!std::isnan(value)) {
        uint64_t bits;
        // The lookup compares bits, and 0 and -0 differ in their sign bit, so both are turned into
        // 0.0 first.
        const double key = value == 0 ? 0.0 : value;
        std::memcpy(&bits, &key, sizeof bits);
        const auto it = index.find(bits);
        if (it != index.end())
            return it->second;
        // The pool size before the push is the position the new value is about to get.
        index.emplace(bits, int(pool.size()));
    }
    pool.push_back(value);
    return int(pool.size() - 1);
}

// Called with the opening quote already consumed. Only the same quote closes the string, so the
// other kind may stand inside it unescaped. The finished text is interned, and tokenValue holds
// its index.
int ESCompiler::ScanString(QChar quote)
{
    QString text;
    const QChar* s = source_.constData();
    for (;;) {
        if (position_ >= length_)
            SyntaxError(QStringLiteral("end of file in string constant"));
        const QChar c = s[position_++];
        if (c == quote)
            break;
        const ushort u = c.unicode();
        // Tests raw characters only. A line feed written as an escape is added through ScanEscape
        // and does not reach this check.
        if (u == 10 || u == 13)
            SyntaxError(QStringLiteral("newline in string constant"));
        if (u == '\\') {
            if (position_ >= length_)
                continue; // the loop then reports the end of the text
            text += QChar(ushort(ScanEscape()));
            continue;
        }
        text += c;
    }
    tokenValue = int(ESInternName(text)->index);
    return TK_STRING;
}

// Expects position_ on the character after the backslash, and the caller must have checked that
// there is one. Returns the code of the resulting character; one with no special meaning, such as
// a quote, stands for itself.
int ESCompiler::ScanEscape()
{
    const QChar* s = source_.constData();
    const ushort u = s[position_++].unicode();
    switch (u) {
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'x':
    case 'u': {
        const int digits = u == 'x' ? 2 : 4;
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            // Running out of text counts as a bad digit, so a cut-off escape is an error too. For
            // "\x41" the value goes 4, then 4 * 16 + 1 = 65.
            const int d = position_ < length_ ? HexDigitValue(s[position_]) : -1;
            if (d < 0)
                SyntaxError(QStringLiteral("malformed hex escape sequence"));
            value = value * 16 + d;
            ++position_;
        }
        return value;
    }
    default:
        break;
    }
    if (u >= '0' && u <= '7') {
        int value = u - '0';
        if (position_ < length_ && (ClassOf(position_) & CC_OCTAL)) {
            value = value * 8 + (s[position_++].unicode() - '0');
            // A third octal digit is taken only while the result fits in a byte: 31 * 8 + 7 = 255.
            // "\101" gives 65, but "\477" stops at 39 and leaves the last 7 as ordinary text.
            if (value <= 31 && position_ < length_ && (ClassOf(position_) & CC_OCTAL))
                value = value * 8 + (s[position_++].unicode() - '0');
        }
        return value;
    }
    return u;
}

// Looks for a colon after blanks on the same line without moving position_. It reads from the scan
// position, so it must be asked before the next token is peeked. A line end or a comment in
// between gives false.
bool ESCompiler::LabelFollows()
{
    int p = position_;
    while (p < length_) {
        const ushort u = source_.at(p).unicode();
        if (u == 9 || u == 11 || u == 12 || u == ' ') {
            ++p;
            continue;
        }
        return u == ':';
    }
    return false;
}
