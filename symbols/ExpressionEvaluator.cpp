// The working state of one evaluation and the evaluator running on each
// thread.
#include "symbols/ExpressionEvaluator.h"

#include "symbols/ExpressionEvaluation.h"

#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "symbols/ExpressionScopes.h"
#include "target/CDevice.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

thread_local ExpressionEvaluator* t_running = nullptr;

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
