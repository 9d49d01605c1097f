#pragma once
// The program's command line as one process-wide record.
#include <QString>
#include <QStringList>

// Every field starts empty (false); an option not given leaves it so.
struct StartupOptions {
    QString device;           // -device, -brisko
    QString hostInterface;    // -select, -usb, -ip: "USB" or "IP"
    QString hostId;           // -select, -usb, -ip: USB serial number or IP host
    QString targetInterface;  // -if, -brisko, e.g. "SWD"
    QString speed;            // -speed, -brisko; text as given
    QString programFile;      // -datafile, -programfile (path)
    QString projectFile;      // -project (path)
    QString logFile;          // -logfile (path of log file 0)
    QString logInterval;      // -loginterval; decimal byte count as text
    QString traxoScriptFile;  // -traxoscriptfile
    QString jtagConfig;       // -jtagconfig
    QString timestampLogFile; // -logtimestamps (path of log file 3)
    bool debug = false;       // -debug

    bool operator==(const StartupOptions&) const = default;
};

// Parses an argument list whose first entry is the program path (it is
// skipped like any other argument that does not begin with "-"). Unknown
// options and stray arguments are ignored; there is no failure.
StartupOptions ParseCommandLine(const QStringList& arguments);
// The same over the application's own arguments (QCoreApplication).
StartupOptions ParseCommandLine();

// The all-empty record, never changed.
const StartupOptions& DefaultStartupOptions();
// The options the program was started with. Set once by the program entry
// before any other thread exists; read-only afterwards.
const StartupOptions& GetStartupOptions();
void SetStartupOptions(const StartupOptions& options);

// The command-line arguments without the program path.
QStringList GetStartupArguments();
