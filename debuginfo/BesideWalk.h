#pragma once
// A step of the open that reads nothing the unit walk makes, run on a thread
// of its own while the walk runs, when the load has more than one thread.
//
// The step allocates from an arena of its own (the file's is not for two
// threads), which the file's arena adopts when the step is joined, and the
// reports it raises are held back and raised at the join: where a load on
// one thread runs the step, so the sink sees them in the same order. With
// one thread, or no thread to be had, the step simply runs at the join.
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfError.h"

#include <functional>
#include <thread>

class BesideWalk {
public:
    // Starts step beside the caller when the load has more than one thread.
    // fileArena takes over what the step allocated.
    BesideWalk(DwarfArena* fileArena, std::function<void()> step);
    // Waits for a step still running and keeps its memory; its reports are
    // dropped: the load gave up before the point that raises them.
    ~BesideWalk();
    BesideWalk(const BesideWalk&) = delete;
    BesideWalk& operator=(const BesideWalk&) = delete;

    // Runs the step here if it has not run yet, else waits for it; then
    // raises its reports. Once only.
    void finish();

    // Whether the step runs on a thread of its own (for tests).
    bool runsBeside() const { return m_thread.joinable(); }

private:
    void join();

    DwarfArena* m_fileArena;
    std::function<void()> m_step;
    DwarfArena m_arena;
    DwarfReportCapture m_reports;
    std::thread m_thread;
    bool m_finished = false;
};
