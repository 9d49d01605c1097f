// Postfix order of a rewritten token list (an operator-stack conversion
// that decides precedence and grouping) and the tree the evaluator walks.
#include "symbols/CExpression.h"

#include "symbols/ExpressionOperator.h"

#include <algorithm>
#include <vector>

namespace {

// How many operands the operator a postfix token names takes: 2, 1, or 0
// for an operand.
int PostfixOperandCount(const QString& token)
{
    const CExpressionOperator op = FindOperator(token);
    return op.twoOperands ? 2 : op.kind != 0 ? 1 : 0;
}

} // namespace

int CExpression::ToPostfix(const QStringList& infix, QStringList& postfix)
{
    postfix.clear();
    std::vector<CExpressionOperator> stack;
    const auto isGrouping = [](const QString& t) {
        return t == QLatin1String("(") || t == QLatin1String(")") || t == QLatin1String("[")
            || t == QLatin1String("]");
    };
    for (const QString& t : infix) {
        const CExpressionOperator op = FindOperator(t);
        if (t == QLatin1String("(")) {
            stack.push_back(op);
        } else if (t == QLatin1String(")") || t == QLatin1String("]")) {
            const QLatin1String opening(t == QLatin1String(")") ? "(" : "[");
            while (!stack.empty() && stack.back().token != opening) {
                postfix.append(stack.back().token);
                stack.pop_back();
            }
            if (stack.empty())
                return -2;
            stack.pop_back();
            if (t == QLatin1String("]"))
                postfix.append(QStringLiteral("[]"));
        } else if (op.kind != 0) {
            // A prefix operator and a cast have no operand on their right
            // yet: they pop nothing, so (int)-x and (long)(int)x cast what
            // follows them.
            const bool prefix = (!op.twoOperands && !op.leftToRight) || op.kind == 34;
            while (!prefix && !stack.empty()) {
                const CExpressionOperator& top = stack.back();
                if (isGrouping(top.token))
                    break;
                if ((op.leftToRight && op.precedence >= top.precedence) || op.precedence > top.precedence) {
                    postfix.append(top.token);
                    stack.pop_back();
                } else {
                    break;
                }
            }
            stack.push_back(op);
        } else {
            postfix.append(t);
        }
    }
    while (!stack.empty()) {
        const QString token = stack.back().token;
        stack.pop_back();
        if (token == QLatin1String("(") || token == QLatin1String(")"))
            return -2;
        postfix.append(token);
    }
    return 0;
}

int CExpression::PostfixDepth(const QStringList& postfix)
{
    // An operator short of operands counts those it has: the tree fails
    // then anyway, and the depth stays a lower bound.
    std::vector<int> depths;
    int deepest = 0;
    for (const QString& t : postfix) {
        int depth = 0;
        for (int k = PostfixOperandCount(t); k > 0 && !depths.empty(); --k) {
            depth = std::max(depth, depths.back());
            depths.pop_back();
        }
        depths.push_back(++depth);
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

int CExpression::BuildTree(const QStringList& postfix, std::unique_ptr<CExpressionNode>& root)
{
    root.reset();
    if (PostfixDepth(postfix) > kMaxExpressionDepth)
        return -2;
    std::vector<std::unique_ptr<CExpressionNode>> stack;
    for (const QString& t : postfix) {
        const int operands = PostfixOperandCount(t);
        auto node = std::make_unique<CExpressionNode>();
        node->token = t;
        if (operands == 2) {
            if (stack.size() < 2)
                return -2;
            node->right = std::move(stack.back());
            stack.pop_back();
            node->left = std::move(stack.back());
            stack.pop_back();
        } else if (operands == 1) {
            if (stack.empty())
                return -2;
            node->left = std::move(stack.back());
            stack.pop_back();
        }
        stack.push_back(std::move(node));
    }
    if (stack.size() != 1)
        return -2;
    root = std::move(stack.back());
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
