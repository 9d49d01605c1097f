/*
 * Holds the one registered task view as a plain pointer, without owning it.
 */
#include "scripting/plugins/RtosTaskView.h"

namespace {
RtosTaskView* g_rtosTaskView = nullptr;
} // namespace

void RegisterRtosTaskView(RtosTaskView* view)
{
    g_rtosTaskView = view;
}

RtosTaskView* GetRtosTaskView()
{
    return g_rtosTaskView;
}
