#pragma once
// The working state of one evaluation: its context, the operand slots the
// operators read and write, and the stack of macros being expanded. Made by
// CExpression for each evaluation, so that two evaluations (a watch refresh
// and a tool tip, a script and a window, two threads) never share operands.
//
// A nested evaluation (a macro's definition, a member of this) runs in an
// evaluator of its own inside its parent's: it has the parent's device and
// frame without the source location, and the outermost evaluation's macro
// stack, so that a macro that expands to itself stops.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "symbols/CSymbol.h"
#include "symbols/ExpressionContext.h"

#include <QList>
#include <QString>

class ExpressionEvaluator {
public:
    explicit ExpressionEvaluator(const ExpressionContext& context);
    explicit ExpressionEvaluator(ExpressionEvaluator& parent);
    ~ExpressionEvaluator();
    ExpressionEvaluator(const ExpressionEvaluator&) = delete;
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    const ExpressionContext& Context() const { return m_context; }
    // The device's halted program counter; all ones without a connected
    // device or a valid one.
    U64 DevicePC() const;
    // The program counter of the context's frame; the selected frame's is
    // asked at the first need and kept for the rest of the evaluation.
    U64 FramePC();
    // The candidates in order of their scope distance from the context.
    SymbolHandleList OrderByContext(const SymbolHandleList& list);
    QList<QString>& MacroStack() { return m_parent ? m_parent->MacroStack() : m_macroStack; }

    CSymbol& Left() { return m_left; }
    CSymbol& Right() { return m_right; }
    CSymbol& Result() { return m_result; }

    // The evaluator whose tree is being walked on this thread (the innermost
    // one while a nested evaluation runs); null outside evaluation.
    static ExpressionEvaluator* Running();

private:
    ExpressionContext m_context;
    ExpressionEvaluator* m_parent = nullptr;
    ExpressionEvaluator* m_outer = nullptr;
    QList<QString> m_macroStack;
    CSymbol m_left;
    CSymbol m_right;
    CSymbol m_result;
};
