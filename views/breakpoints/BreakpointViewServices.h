#pragma once
// Installs the breakpoint manager behind the code views' side bars (marks,
// clicks, edits).
void InstallBreakpointViewServices();
