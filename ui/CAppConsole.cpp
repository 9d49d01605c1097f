/*
 * Makes standard output and error unbuffered, and supplies a process-wide console object created
 * on demand.
 */
#include "ui/CAppConsole.h"

#include <cstdio>
#include <iostream>

CAppConsole* CAppConsole::Instance()
{
    static CAppConsole* instance = new CAppConsole;
    return instance;
}

void OpenAppConsole()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);
}
