#pragma once
// Installs the breakpoint manager behind the code views' side bars (marks,
// clicks, edits) and the script commands' wait for breakpoint changes.
void InstallBreakpointViewServices();
