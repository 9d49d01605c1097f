#pragma once
// The debug console of the process: with the start-up option -debug the
// process talks through the terminal it was started from.
#include <QObject>

class CAppConsole : public QObject {
public:
    // Created on first use, kept until the process ends.
    static CAppConsole* Instance();

private:
    CAppConsole() = default;
};

// Standard output and error unbuffered, so that lines appear as they are
// written, and the C++ streams kept in step with them.
void OpenAppConsole();
