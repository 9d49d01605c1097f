#pragma once
// The C expression evaluator: one expression text compiled once (tokens,
// the rewriting passes, postfix order) and evaluated on request, in a
// source-location context, to a CSymbol. Evaluation returns the number of
// value bytes the result holds, or a negative code with an error text:
// -2 syntax error, -3 evaluation error, -4 data readout error, -1 otherwise.
//
// Copies share the tree built at the first evaluation (and the values kept
// in its nodes). The type-name parser reads type texts through the same
// tokenizer and passes.
//
// Each evaluation takes a context its caller makes (ExpressionContext) and
// works in an evaluator of its own (operand slots, macro stack), so that
// evaluations share no working state. The forms that take a source location
// alone evaluate in the program's current context.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "symbols/CSymbol.h"
#include "symbols/ExprMemoryImage.h"
#include "symbols/ExpressionContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct CExpressionOperator;
class ExpressionEvaluator;

// How deep an expression's text may nest and how many tokens it may hold.
// Past either it is refused with "expression too complex" before it is
// evaluated. Each operand, parenthesis, unary operator, cast, member and
// index counts a level of what it is inside of; a chain of operators of two
// operands (a + b + c, a * b + c * d) counts one level however long it is,
// because the walk takes a chain's left operands in a loop. The walks over
// the tree recurse once a level, and the values kept in its nodes grow with
// the square of the depth (a chain of 255 members through pointers takes
// about 150 MB); the rewriting passes grow with the square of the token
// count. (Its evaluation, with the macros it expands, has bounds of its
// own: ExpressionEvaluator.)
inline constexpr int kMaxExpressionDepth = 256;
inline constexpr int kMaxExpressionTokens = 8192;

// One node of a compiled expression: an operator with one (left) or two
// children, or an operand leaf. The value is the result of the last
// evaluation.
struct CExpressionNode {
    CExpressionNode() = default;
    // Releases the subtree level by level, without recursion.
    ~CExpressionNode();
    CExpressionNode(const CExpressionNode&) = delete;
    CExpressionNode& operator=(const CExpressionNode&) = delete;

    QString token;
    std::unique_ptr<CExpressionNode> left;
    std::unique_ptr<CExpressionNode> right;
    CSymbol value;
};

class CExpression {
public:
    CExpression();
    explicit CExpression(const QString& text);
    CExpression(const CExpression& other);
    CExpression& operator=(const CExpression& other);
    ~CExpression();

    static CExpression CExpressionFromText(const QString& text) { return CExpression(text); }

    // 0, or -2 when the text does not tokenize, its brackets do not match
    // or it is too complex.
    int Compile(const QString& text);
    // The number of value bytes the result holds, or a negative code.
    int Evaluate(const ExpressionContext& context);
    // In the current context at that source location.
    int Evaluate(const CSrcLoc& location) { return Evaluate(ExpressionContext::Current(location)); }
    // A nested evaluation (a macro's definition, a member of this) inside
    // the outer one: its device and frame, no source location.
    int EvaluateWithin(ExpressionEvaluator& outer);
    // Compiles and evaluates the text; the empty result when nothing
    // evaluated.
    static CSymbol EvaluateText(const QString& text, const ExpressionContext& context);
    static CSymbol EvaluateText(const QString& text, const CSrcLoc& location)
    {
        return EvaluateText(text, ExpressionContext::Current(location));
    }

    CSymbol GetResult() const;
    // The tree as the last evaluation left it (each node's value, its
    // type and place), null before the first one.
    const CExpressionNode* GetEvaluatedTree() const { return m_tree.get(); }
    QString GetResultTypeName() const;
    static CSymbol GetEmptyResult();
    QStringList GetTokens() const { return m_infix; }
    QStringList GetPostfixTokens() const { return m_postfix; }
    QString GetText() const { return m_text; }
    QString GetErrorText() const { return m_errorText; }
    int GetErrorCode() const { return m_errorCode; }
    // Whether the text nests deeper or holds more tokens than an expression
    // may, or its evaluation with the macros it expands went past the
    // evaluator's bounds: "expression too complex".
    bool IsTooComplex() const { return m_tooComplex; }
    static const QString& TooComplexText();
    QList<ExprMemRange> GetRangesRead() const { return m_rangesRead; }
    void SetMemoryImage(const ExprMemoryImage& image) { m_memoryImage = image; }
    // The memory zone the evaluation reads target memory through; empty
    // (or "Default") for the default zone.
    void SetMemZone(const QString& zone) { m_memZone = zone; }
    QString GetMemZone() const { return m_memZone; }
    bool ContainsRegisterVariables() const { return m_containsRegisterVariables; }
    void SetError(int code);
    // Whether an unknown name is tried as a member of this; unset, it
    // follows the language of the program evaluated in.
    void SetCppNames(bool on)
    {
        m_cppNamesSet = true;
        m_cppNamesWanted = on;
    }

    // A place named by a text: an address range, a symbol or expression, a
    // register, a hexadecimal number or a source line.
    static bool EvaluateToLocation(const QString& text, ELF_SYM_LOC* location, U32* size,
                                   const ExpressionContext& context);
    static bool EvaluateToLocation(const QString& text, ELF_SYM_LOC* location, U32* size)
    {
        return EvaluateToLocation(text, location, size, ExpressionContext::Current());
    }
    // That place as one target address (a register's current value for a
    // register).
    static bool EvaluateToAddress(const QString& text, U64* address, U32* size, const ExpressionContext& context);
    static bool EvaluateToAddress(const QString& text, U64* address, U32* size)
    {
        return EvaluateToAddress(text, address, size, ExpressionContext::Current());
    }

    // ---- front end
    // The next token from position (negative counts as 0): 0 with the token
    // and the position moved behind it, -1 when only blanks remain, -2 when
    // the characters at the position form no token.
    static int Tokenize(const QString& text, int& position, QString& token);

    // The passes; each returns 0.
    static int ResolveCastOperators(QStringList& tokens);
    static int ResolveAmbiguousOperators(QStringList& tokens);
    static int ResolveFileScopes(QStringList& tokens);

    // The infix token list of a text: tokens up to the first non-zero
    // tokenizer result (the rest of the text is ignored), then the passes in
    // the order casts, ambiguous operators, file scopes. tokenizeResult
    // (when given) receives that last result: -1 when the whole text was
    // read, -2 when a character began no token, kTooManyTokens when the text
    // holds more than kMaxExpressionTokens (the tokens stop there).
    static constexpr int kTooManyTokens = -3;
    static QStringList CompileTokens(const QString& text, int* tokenizeResult = nullptr);

    // 0, or -2 when parentheses or brackets do not match. nestingDepth
    // (when given) receives the nesting of the text, its parentheses
    // included (see kMaxExpressionDepth).
    static int ToPostfix(const QStringList& infix, QStringList& postfix);
    static int ToPostfix(const QStringList& infix, QStringList& postfix, int* nestingDepth);
    // The nesting of an infix token list, parentheses included (1 for one
    // operand, 0 for none).
    static int NestingDepth(const QStringList& infix);
    // The nesting of the tree a postfix list forms, counted without building
    // it (the parentheses are gone there): at most NestingDepth of the text.
    static int PostfixDepth(const QStringList& postfix);
    // 0 with the root, or -2 when the operands do not fit the operators or
    // the tree would nest deeper than kMaxExpressionDepth.
    static int BuildTree(const QStringList& postfix, std::unique_ptr<CExpressionNode>& root);

    // ---- evaluation steps (the operand resolvers and operators)
    int EvaluateOperand(CExpressionNode* node, ExpressionEvaluator& evaluator);
    int EvaluateNode(CExpressionNode* node, ExpressionEvaluator& evaluator);

private:
    // Marks the expression too complex with its text; -2.
    int RefuseAsTooComplex();
    int EvaluateIn(ExpressionEvaluator& evaluator);
    int EvaluateTree(CExpressionNode* node, ExpressionEvaluator& evaluator);

    QList<ExprMemRange> m_rangesRead;
    ExprMemoryImage m_memoryImage;
    std::shared_ptr<CExpressionNode> m_tree;
    QStringList m_infix;
    QStringList m_postfix;
    QString m_errorText;
    QString m_text;
    QString m_memZone;
    CSrcLoc m_context;
    // The program generation the tokens were read in.
    U64 m_compiledFor = 0;
    int m_errorCode = 0;
    bool m_tooComplex = false;
    bool m_cppNames = false;
    bool m_cppNamesSet = false;
    bool m_cppNamesWanted = false;
    bool m_containsRegisterVariables = false;
};

// Whether the tokens from token on close a cast: "*)", "])", or a type's
// name in parentheses; operand is the token after the closing one.
bool IsCastAt(const QString& token, const QString& next, const QString& afterNext, const QString& operand = {});
bool IsFileScopeAt(const QString& t0, const QString& t1, const QString& t2, const QString& t3);
