// The working state of one evaluation and the evaluator running on each
// thread.
#include "symbols/ExpressionEvaluator.h"

#include "symbols/ExpressionEvaluation.h"

#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "symbols/CExpression.h"
#include "symbols/ExpressionScopes.h"
#include "target/CDevice.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

thread_local ExpressionEvaluator* t_running = nullptr;

// A macro's expansion holds kilobytes of stack where a level of the walk
// holds a few hundred bytes: each macro being expanded counts as this many
// levels.
constexpr int kMacroExpansionLevels = 8;
// The levels an evaluation may reach with its nested ones: a text nested as
// deep as it may be can still look names up as members of this and expand
// a few macros at its leaves. The values kept grow with the square of the
// depth, so macros do not get a depth of their own.
constexpr int kMaxEvaluationDepth = kMaxExpressionDepth + 64;
// Operators and operands one evaluation walks, those its macros expand to
// included (a name that expands counts as its expansion): a text at its
// token bound walks at most 8,192.
constexpr int kMaxEvaluationSteps = 25000;

// What a context's program reads as once it has been closed: nothing, and
// never the tables of a program whose file slot another file may now hold.
const std::shared_ptr<ProgramDatabase>& ClosedProgram()
{
    static const auto* const closed = new std::shared_ptr<ProgramDatabase>(std::make_shared<ProgramDatabase>());
    return *closed;
}

} // namespace

ExpressionEvaluator::ExpressionEvaluator(const ExpressionContext& context)
    : m_context(context)
    , m_outer(t_running)
{
    {
        std::lock_guard lock(SymbolLayerMutex);
        if (!m_context.program)
            m_context.program = ProgramDatabase::InForceShared();
        if (!m_context.program->IsOpen())
            m_context.program = ClosedProgram();
    }
    m_programScope.emplace(m_context.program);
    if (m_context.frame) {
        const int index = m_context.frame->index;
        CCallStack* stack = CCallStack::Instance();
        // The registers of a frame other than the selected one are where
        // the data manager reads them once handed on, as selecting it does.
        QCoreApplication* app = QCoreApplication::instance();
        if (index != stack->GetSelectedFrameIndex() && app && QThread::currentThread() == app->thread())
            stack->HandOnRegisters(index);
        m_frameScope.emplace(index);
    }
    t_running = this;
}

ExpressionEvaluator::ExpressionEvaluator(ExpressionEvaluator& parent)
    : m_context(parent.m_context)
    , m_parent(&parent)
    , m_outer(t_running)
    , m_root(parent.m_root)
    , m_depth(parent.m_depth)
{
    m_context.location = CSrcLoc{};
    t_running = this;
}

ExpressionEvaluator::ExpressionEvaluator(SpareTag)
{
}

std::unique_ptr<ExpressionEvaluator> ExpressionEvaluator::MakeSpare()
{
    return std::unique_ptr<ExpressionEvaluator>(new ExpressionEvaluator(SpareTag{}));
}

ExpressionEvaluator::~ExpressionEvaluator()
{
    // The frame and program scopes end after this, innermost first.
    if (t_running == this)
        t_running = m_outer;
}

ExpressionEvaluator::Level::Level(ExpressionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
    ExpressionEvaluator& root = *evaluator.m_root;
    ++evaluator.m_depth;
    ++root.m_steps;
    const qsizetype depth = evaluator.m_depth + kMacroExpansionLevels * root.m_macroStack.size();
    m_entered = !root.m_tooComplex && depth <= kMaxEvaluationDepth && root.m_steps <= kMaxEvaluationSteps;
    if (!m_entered)
        root.m_tooComplex = true;
}

bool ExpressionEvaluator::CountNode()
{
    ExpressionEvaluator& root = *m_root;
    ++root.m_steps;
    if (root.m_steps > kMaxEvaluationSteps)
        root.m_tooComplex = true;
    return !root.m_tooComplex;
}

void ExpressionEvaluator::UncountExpandedLeaf()
{
    --m_root->m_steps;
}

ExpressionEvaluator* ExpressionEvaluator::Running()
{
    return t_running;
}

ExpressionEvaluator& RunningEvaluator()
{
    if (ExpressionEvaluator* running = ExpressionEvaluator::Running())
        return *running;
    // Kept for the thread's life; it puts nothing in force.
    thread_local std::unique_ptr<ExpressionEvaluator> spare = ExpressionEvaluator::MakeSpare();
    return *spare;
}

U64 ExpressionEvaluator::LocalsPC() const
{
    if (m_context.frame)
        return m_context.frame->pc;
    const CDevice* device = m_context.device;
    if (!device || !device->IsConnected())
        return U64_ALL_ONES;
    const I64 pc = device->GetCurrentPC();
    return pc < 0 ? U64_ALL_ONES : U64(pc);
}

U64 ExpressionEvaluator::FramePC()
{
    if (m_context.frame)
        return m_context.frame->pc;
    if (!m_selectedFramePC)
        m_selectedFramePC = m_parent ? m_parent->FramePC() : SelectedFramePC(m_context.device);
    return *m_selectedFramePC;
}

SymbolHandleList ExpressionEvaluator::FindLocals(const QString& name) const
{
    if (m_context.frame)
        return FindVisibleLocalsByName(name, m_context.frame->function, m_context.frame->pc);
    return FindSymbolsByName(name, false, true, false, false, true);
}

SymbolHandleList ExpressionEvaluator::OrderByContext(const SymbolHandleList& list)
{
    return ::OrderByContext(list, m_context.location, [this] { return FramePC(); });
}
