// Postfix order of a rewritten token list (an operator-stack conversion
// that decides precedence and grouping) and the tree the evaluator walks.
#include "symbols/CExpression.h"

#include "symbols/ExpressionOperator.h"

#include <algorithm>
#include <vector>

namespace {

// How many operands the operator a postfix token names takes: 2, 1, or 0
// for an operand.
int PostfixOperandCount(const CExpressionOperator* op)
{
    return !op ? 0 : op->twoOperands ? 2 : 1;
}

// The nesting of one subtree: how many levels it holds, and whether it is
// an operator chain that an operator of two operands on its right extends
// without a level (a + b + c, a * b + c).
struct NestingOfTree {
    int depth = 0;
    bool chain = false;
};

// The nesting of an operator over the nestings of its operands (the left
// one first), as the tree walk needs it: a chain's left operands are
// walked in a loop, everything else one level down.
NestingOfTree NestingOver(const CExpressionOperator* op, const NestingOfTree* operands, int count)
{
    if (!op)
        return {1, false};
    const bool chain = IsOperatorChainRow(*op);
    int depth = 0;
    for (int k = 0; k < count; ++k) {
        const bool freeLeft = chain && k == 0 && count == 2 && operands[k].chain;
        depth = std::max(depth, operands[k].depth + (freeLeft ? 0 : 1));
    }
    return {std::max(depth, 1), chain};
}

// The operand nestings on top of a stack, as many as the operator takes
// (fewer when the stack holds fewer: the tree fails then anyway), replaced
// by the operator's own.
void ApplyToNestingStack(std::vector<NestingOfTree>& stack, const CExpressionOperator* op)
{
    const int count = std::min<int>(PostfixOperandCount(op), int(stack.size()));
    const NestingOfTree combined = NestingOver(op, stack.data() + stack.size() - count, count);
    stack.resize(stack.size() - count);
    stack.push_back(combined);
}

} // namespace

int CExpression::ToPostfix(const QStringList& infix, QStringList& postfix)
{
    return ToPostfix(infix, postfix, nullptr);
}

int CExpression::ToPostfix(const QStringList& infix, QStringList& postfix, int* nestingDepth)
{
    postfix.clear();
    // Operators waiting for their operands; for "(" and "[", how many
    // subtrees were complete when it opened.
    struct Pending {
        const CExpressionOperator* op;
        qsizetype subtreesBefore;
    };
    std::vector<Pending> stack;
    std::vector<NestingOfTree> subtrees;
    int deepest = 0;
    const auto output = [&](const CExpressionOperator* op, const QString& token) {
        postfix.append(token);
        if (!nestingDepth)
            return;
        if (op)
            ApplyToNestingStack(subtrees, op);
        else
            subtrees.push_back({1, false});
        deepest = std::max(deepest, subtrees.back().depth);
    };
    const auto isGrouping = [](const CExpressionOperator* op) {
        const U32 kind = op->kind;
        return kind == 37 || kind == 38 || kind == 28 || kind == 29;
    };
    for (const QString& t : infix) {
        const CExpressionOperator* op = FindOperatorRow(t);
        if (!op) {
            output(nullptr, t);
            continue;
        }
        if (op->kind == 37) {
            stack.push_back({op, qsizetype(subtrees.size())});
        } else if (op->kind == 38 || op->kind == 29) {
            const U32 opening = op->kind == 38 ? 37 : 28;
            while (!stack.empty() && stack.back().op->kind != opening) {
                output(stack.back().op, stack.back().op->token);
                stack.pop_back();
            }
            if (stack.empty())
                return -2;
            // What the parentheses hold is one level deeper than they.
            if (opening == 37 && qsizetype(subtrees.size()) > stack.back().subtreesBefore) {
                subtrees.back() = {subtrees.back().depth + 1, false};
                deepest = std::max(deepest, subtrees.back().depth);
            }
            stack.pop_back();
            if (opening == 28)
                output(FindOperatorRow(u"[]"), QStringLiteral("[]"));
        } else {
            // A prefix operator and a cast have no operand on their right
            // yet: they pop nothing, so (int)-x and (long)(int)x cast what
            // follows them.
            const bool prefix = (!op->twoOperands && !op->leftToRight) || op->kind == 34;
            while (!prefix && !stack.empty()) {
                const CExpressionOperator* top = stack.back().op;
                if (isGrouping(top))
                    break;
                if ((op->leftToRight && op->precedence >= top->precedence) || op->precedence > top->precedence) {
                    output(top, top->token);
                    stack.pop_back();
                } else {
                    break;
                }
            }
            stack.push_back({op, qsizetype(subtrees.size())});
        }
    }
    while (!stack.empty()) {
        const CExpressionOperator* op = stack.back().op;
        stack.pop_back();
        if (op->kind == 37 || op->kind == 38)
            return -2;
        output(op, op->token);
    }
    if (nestingDepth)
        *nestingDepth = deepest;
    return 0;
}

int CExpression::NestingDepth(const QStringList& infix)
{
    QStringList postfix;
    int depth = 0;
    ToPostfix(infix, postfix, &depth);
    return depth;
}

int CExpression::PostfixDepth(const QStringList& postfix)
{
    std::vector<NestingOfTree> subtrees;
    int deepest = 0;
    for (const QString& t : postfix) {
        const CExpressionOperator* op = FindOperatorRow(t);
        if (op)
            ApplyToNestingStack(subtrees, op);
        else
            subtrees.push_back({1, false});
        deepest = std::max(deepest, subtrees.back().depth);
    }
    return deepest;
}

int CExpression::BuildTree(const QStringList& postfix, std::unique_ptr<CExpressionNode>& root)
{
    root.reset();
    struct Built {
        std::unique_ptr<CExpressionNode> node;
        NestingOfTree nesting;
    };
    std::vector<Built> stack;
    for (const QString& t : postfix) {
        const CExpressionOperator* op = FindOperatorRow(t);
        const int operands = PostfixOperandCount(op);
        if (qsizetype(stack.size()) < operands)
            return -2;
        auto node = std::make_unique<CExpressionNode>();
        node->token = t;
        NestingOfTree nesting[2];
        for (int k = operands - 1; k >= 0; --k) {
            nesting[k] = stack.back().nesting;
            (k == 1 ? node->right : node->left) = std::move(stack.back().node);
            stack.pop_back();
        }
        const NestingOfTree combined = NestingOver(op, nesting, operands);
        if (combined.depth > kMaxExpressionDepth)
            return -2;
        stack.push_back({std::move(node), combined});
    }
    if (stack.size() != 1)
        return -2;
    root = std::move(stack.back().node);
    return 0;
}

CExpressionNode::~CExpressionNode()
{
    // Each node taken off the list has its children moved onto it first, so
    // its own destructor finds none.
    std::vector<std::unique_ptr<CExpressionNode>> pending;
    if (left)
        pending.push_back(std::move(left));
    if (right)
        pending.push_back(std::move(right));
    while (!pending.empty()) {
        std::unique_ptr<CExpressionNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->left)
            pending.push_back(std::move(node->left));
        if (node->right)
            pending.push_back(std::move(node->right));
    }
}
