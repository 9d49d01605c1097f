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
//
// While an evaluation runs, its context's program is the one every symbol
// query on this thread reads (ProgramDatabaseScope), whichever program is
// current: the names, types, scopes, macros and line addresses an
// evaluation looks up are all its context's.
//
// While an evaluation whose context names a frame runs, that frame is the
// one the layers below resolve locations and read registers in on this
// thread (EvaluatedFrameScope), whichever frame the user selected.
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "symbols/CCallStack.h"
#include "symbols/CSymbol.h"
#include "symbols/ExpressionContext.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ExpressionEvaluator {
public:
    explicit ExpressionEvaluator(const ExpressionContext& context);
    explicit ExpressionEvaluator(ExpressionEvaluator& parent);
    // One that puts nothing in force and is never the running one: the
    // thread's spare for operators run outside an evaluation.
    static std::unique_ptr<ExpressionEvaluator> MakeSpare();
    ~ExpressionEvaluator();
    ExpressionEvaluator(const ExpressionEvaluator&) = delete;
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    const ExpressionContext& Context() const { return m_context; }
    // The program counter the locals' locations apply at: the context
    // frame's, else the device's halted one; all ones without a connected
    // device or a valid one.
    U64 LocalsPC() const;
    // The locals named name: the context frame's visible ones, else those of
    // the current local scope; in the symbol layer's order.
    SymbolHandleList FindLocals(const QString& name) const;
    // The program counter of the context's frame; the selected frame's is
    // asked at the first need and kept for the rest of the evaluation.
    U64 FramePC();
    // The candidates in order of their scope distance from the context.
    SymbolHandleList OrderByContext(const SymbolHandleList& list);
    QList<QString>& MacroStack() { return m_root->m_macroStack; }

    // One level of a tree walk, for as long as it lives. The levels of a
    // nested evaluation count on top of those of the evaluations it runs
    // in, each macro being expanded as several more (its expansion holds
    // far more stack than a level), and every node walked counts against
    // the outermost evaluation's budget (macros that each name the one
    // before twice double the work with every macro). Past either bound
    // (a little deeper than a text may be, so that one as deep as it may be
    // still expands its macros) the level is not entered, and the whole
    // evaluation, the outermost included, is too complex from then on.
    class Level {
    public:
        explicit Level(ExpressionEvaluator& evaluator);
        ~Level() { --m_evaluator.m_depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool Entered() const { return m_entered; }

    private:
        ExpressionEvaluator& m_evaluator;
        bool m_entered = false;
    };
    bool TooComplex() const { return m_root->m_tooComplex; }
    // One more node walked without a level of its own (an operator of a
    // chain taken in a loop); false, and the evaluation too complex from
    // then on, past the budget.
    bool CountNode();
    // The leaf just walked named a macro: its expansion's nodes count in
    // its place, not the name besides them.
    void UncountExpandedLeaf();

    CSymbol& Left() { return m_left; }
    CSymbol& Right() { return m_right; }
    CSymbol& Result() { return m_result; }

    // The evaluator whose tree is being walked on this thread (the innermost
    // one while a nested evaluation runs); null outside evaluation.
    static ExpressionEvaluator* Running();

private:
    struct SpareTag {};
    explicit ExpressionEvaluator(SpareTag);

    ExpressionContext m_context;
    // The context's program in force for the symbol queries while the
    // outermost evaluation runs.
    std::optional<ProgramDatabaseScope> m_programScope;
    // The context's frame in force for the layers below while the outermost
    // evaluation runs.
    std::optional<EvaluatedFrameScope> m_frameScope;
    ExpressionEvaluator* m_parent = nullptr;
    ExpressionEvaluator* m_outer = nullptr;
    // The selected frame's program counter, asked at the first need when
    // the context names no frame.
    std::optional<U64> m_selectedFramePC;
    QList<QString> m_macroStack;
    // The outermost evaluation's evaluator, which counts the nodes walked
    // and keeps whether the evaluation went past its bounds.
    ExpressionEvaluator* m_root = this;
    int m_depth = 0;
    int m_steps = 0;
    bool m_tooComplex = false;
    CSymbol m_left;
    CSymbol m_right;
    CSymbol m_result;
};
