// The expression object: compiling a text once, sharing the compiled tree
// between copies, evaluating it and reading the result's value.
#include "symbols/CExpression.h"

#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "symbols/ExpressionEvaluator.h"
#include "symbols/ExpressionOperator.h"
#include "symbols/ProgramGeneration.h"

#include <QMutexLocker>

#include <vector>

namespace {


const QString& TokenizeErrorText()
{
    static const QString text = QStringLiteral("syntax error");
    return text;
}

// Whether the program in force on this thread is C++ (names may be
// members of this).
bool ProgramIsCpp()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().ProgramSourceLanguage == 2;
}

} // namespace

CExpression::CExpression() = default;

CExpression::CExpression(const QString& text)
    : CExpression()
{
    m_errorCode = Compile(text);
}

CExpression::CExpression(const CExpression& other) = default;
CExpression& CExpression::operator=(const CExpression& other) = default;
CExpression::~CExpression() = default;

int CExpression::Compile(const QString& text)
{
    // Which names are types (the casts) depends on the program.
    m_compiledFor = CurrentProgramGeneration();
    m_text = text;
    m_infix.clear();
    m_postfix.clear();
    m_tooComplex = false;
    if (text.isEmpty())
        return 0;
    int tokenizeResult = 0;
    m_infix = CompileTokens(text, &tokenizeResult);
    if (tokenizeResult == kTooManyTokens) {
        m_infix.clear();
        return RefuseAsTooComplex();
    }
    // A character that begins no token fails the whole text: evaluating the
    // tokens before it would show a value for a text the user did not mean
    // ("a = 5" is not "a").
    if (tokenizeResult == -2) {
        m_errorText = TokenizeErrorText();
        return -2;
    }
    QStringList postfix;
    int depth = 0;
    if (ToPostfix(m_infix, postfix, &depth) != 0) {
        m_errorText = QStringLiteral("error converting expression to postfix notation");
        return -2;
    }
    if (depth > kMaxExpressionDepth)
        return RefuseAsTooComplex();
    m_postfix = postfix;
    return 0;
}

const QString& CExpression::TooComplexText()
{
    static const QString text = QStringLiteral("expression too complex");
    return text;
}

int CExpression::RefuseAsTooComplex()
{
    m_tooComplex = true;
    m_errorText = TooComplexText();
    return -2;
}

void CExpression::SetError(int code)
{
    m_errorCode = code;
    if (!m_errorText.isEmpty())
        return;
    switch (code) {
    case -2:
        m_errorText = QStringLiteral("syntax error");
        break;
    case -3:
        m_errorText = QStringLiteral("evaluation error");
        break;
    default:
        m_errorText = QStringLiteral("unspecified error");
        break;
    }
}

int CExpression::EvaluateTree(CExpressionNode* node, ExpressionEvaluator& evaluator)
{
    if (!node)
        return -1;
    // Counted across the nested evaluations of macros, whose trees hang
    // below this one's leaves.
    const ExpressionEvaluator::Level level(evaluator);
    if (!level.Entered())
        return RefuseAsTooComplex();
    if (node->left && node->right && IsOperatorChainToken(node->token)) {
        // A chain such as a + b + c + … is a tree as deep as it is long on
        // its left: its operators are taken in a loop, from the innermost,
        // and only their right operands (and the chain's first operand) one
        // level down.
        std::vector<CExpressionNode*> chain{node};
        while (chain.back()->left && chain.back()->left->right && IsOperatorChainToken(chain.back()->left->token)) {
            chain.push_back(chain.back()->left.get());
            if (!evaluator.CountNode())
                return RefuseAsTooComplex();
        }
        if (const int r = EvaluateTree(chain.back()->left.get(), evaluator); r != 0)
            return r;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (const int r = EvaluateTree((*it)->right.get(), evaluator); r != 0)
                return r;
            if (const int r = EvaluateNode(*it, evaluator); r != 0)
                return r;
        }
        return 0;
    }
    if (node->left) {
        if (const int r = EvaluateTree(node->left.get(), evaluator); r != 0)
            return r;
    }
    if (node->right) {
        if (const int r = EvaluateTree(node->right.get(), evaluator); r != 0)
            return r;
    }
    if (node->left || node->right)
        return EvaluateNode(node, evaluator);
    return EvaluateOperand(node, evaluator);
}

int CExpression::Evaluate(const ExpressionContext& context)
{
    ExpressionEvaluator evaluator(context);
    return EvaluateIn(evaluator);
}

int CExpression::EvaluateWithin(ExpressionEvaluator& outer)
{
    ExpressionEvaluator evaluator(outer);
    return EvaluateIn(evaluator);
}

int CExpression::EvaluateIn(ExpressionEvaluator& evaluator)
{
    m_context = evaluator.Context().location;
    const CSymbol::ReadZoneScope zone(m_memZone == QLatin1String("Default") ? QString() : m_memZone);
    // The evaluator has put its context's program in force: a text compiled
    // in another one (or before a program was open) is read again in this
    // one, and C++ naming follows the program evaluated in.
    if (m_compiledFor != CurrentProgramGeneration()) {
        m_errorCode = Compile(m_text);
        m_tree.reset();
    }
    m_cppNames = m_cppNamesSet ? m_cppNamesWanted : ProgramIsCpp();
    if (!m_tree) {
        std::unique_ptr<CExpressionNode> root;
        if (BuildTree(m_postfix, root) != 0) {
            SetError(-2);
            return -2;
        }
        m_tree = std::shared_ptr<CExpressionNode>(root.release());
    }
    m_rangesRead.clear();
    const int walked = EvaluateTree(m_tree.get(), evaluator);
    // Past a bound, here or in a nested evaluation (whose operand then
    // failed or stands for nothing), no part of the result is shown.
    if (evaluator.TooComplex()) {
        m_tree->value = CSymbol();
        SetError(RefuseAsTooComplex());
        return -2;
    }
    if (walked < 0) {
        SetError(walked);
        return walked;
    }
    CSymbol& root = m_tree->value;
    if (!root.IsValid())
        return -1;
    if (root.GetStoredLocation().count == 0 && IsLocalSym(root.GetHandle()))
        root.SetLocation(root.GetLocation());
    if (!IsFunctionSym(root.GetHandle())) {
        const ELF_SYM_LOC loc = root.GetLocation();
        const U64 size = root.GetByteSize();
        if (loc.count > 0 && size >= 1 && size <= 8) {
            const U64 address = ELF_IsLocsInMemory(loc) && ELF_IsLocsResolved(loc) ? loc.pieces[0].address
                                                                                    : root.GetAddress();
            if (address != U64_ALL_ONES)
                m_rangesRead.append({address, address + size < address ? 0 : size});
            root.SetValueBytes(root.ReadTargetValue(address, size, m_memoryImage));
        }
    }
    m_errorText.clear();
    return int(root.GetValueBytes().isEmpty() ? root.GetConstBytes().size() : root.GetValueBytes().size());
}

CSymbol CExpression::EvaluateText(const QString& text, const ExpressionContext& context)
{
    CExpression expression(text);
    expression.Evaluate(context);
    return expression.GetResult();
}

CSymbol CExpression::GetResult() const
{
    return m_tree ? m_tree->value : GetEmptyResult();
}

QString CExpression::GetResultTypeName() const
{
    const CSymbol result = GetResult();
    return result.IsValid() ? result.GetTypeName() : QString();
}

CSymbol CExpression::GetEmptyResult()
{
    return CSymbol();
}
