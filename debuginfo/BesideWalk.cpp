/*
 * The constructor may start the thread, and finish() either joins it and replays its reports or
 * runs the step itself, a joinable thread telling the two cases apart.
 */
#include "debuginfo/BesideWalk.h"

#include "debuginfo/ElfLoadThreads.h"

#include <utility>

BesideWalk::BesideWalk(DwarfArena* fileArena, std::function<void()> step)
    : m_fileArena(fileArena)
    , m_step(std::move(step))
{
    if (ELF_LoadThreadCount() <= 1 || !m_step)
        return;
    try {
        m_thread = std::thread([this] {
            const dwarf::ThreadArenaScope arena(&m_arena);
            const dwarf::ReportCaptureScope capture(&m_reports);
            m_step();
        });
    } catch (...) {
        // No thread to be had: finish() runs the step.
    }
}

BesideWalk::~BesideWalk()
{
    // Needed on early exits too: destroying a std::thread that is still joinable ends the program.
    join();
}

void BesideWalk::join()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
    if (m_fileArena)
        m_fileArena->adopt(m_arena);
}

void BesideWalk::finish()
{
    if (m_finished)
        return;
    // Set before the step runs, so a step that throws is not run a second time.
    m_finished = true;
    if (!m_thread.joinable()) {
        if (m_step)
            m_step();
        return;
    }
    join();
    dwarf::replay_reports(m_reports);
    m_reports.clear();
}
