/*
 * Reads the command line into a StartupOptions record and keeps one such record for the whole
 * process. Parsing starts from a copy of the defaults and changes just the fields whose options
 * appear, in the order given, so a later option wins over an earlier one. Parsing does not store
 * its result: the caller has to pass it to SetStartupOptions(), and until then GetStartupOptions()
 * returns empty fields.
 */
#include "foundation/StartupOptions.h"

#include "foundation/CommandHooks.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <QCoreApplication>

namespace {

StartupOptions g_currentOptions;

// One leading and one trailing double quote go, then surrounding blanks.
QString PrepareValue(const QString& text)
{
    return UnquoteString(text).trimmed();
}

bool Is(const QString& name, const char* option)
{
    return name.compare(QLatin1String(option), Qt::CaseInsensitive) == 0;
}

} // namespace

StartupOptions ParseCommandLine(const QStringList& arguments)
{
    StartupOptions o = DefaultStartupOptions();
    const qsizetype n = arguments.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& arg = arguments.at(i);
        if (!arg.startsWith(QLatin1Char('-')))
            continue;
        qsizetype dashes = 0;
        // Any number of leading dashes is dropped, so "-speed" and "--speed" name the same option;
        // a lone "-" leaves an empty name that matches nothing.
        while (dashes < arg.size() && arg.at(dashes) == QLatin1Char('-'))
            ++dashes;
        const QString name = arg.mid(dashes);
        // The value is only looked at, never consumed: the next visit skips
        // it because it does not begin with "-".
        const bool hasValue = i + 1 < n && !arguments.at(i + 1).startsWith(QLatin1Char('-'));
        // A following argument that begins with "-" is not a value: in "-speed -usb" the speed
        // stays as it was and -usb is handled on the next round.
        const QString value = hasValue ? PrepareValue(arguments.at(i + 1)) : QString();
        const QString path = hasValue ? CleanPath(value) : QString();

        if (Is(name, "device")) {
            if (hasValue)
                o.device = value;
        } else if (Is(name, "select")) {
            if (hasValue) {
                // "USB=123" gives the parts "USB" and "123". KeepEmptyParts leaves at least one
                // part even for an empty value, so at(0) exists; without "=" the host id is left
                // alone.
                const QStringList parts = value.split(QLatin1Char('='), Qt::KeepEmptyParts);
                if (parts.at(0).compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
                    o.hostInterface = HostInterfaceName(HOST_IF_USB);
                else if (parts.at(0).compare(QLatin1String("IP"), Qt::CaseInsensitive) == 0)
                    o.hostInterface = HostInterfaceName(HOST_IF_IP);
                if (parts.size() >= 2)
                    o.hostId = PrepareValue(parts.at(1));
            }
        } else if (Is(name, "usb")) {
            // The interface is chosen even without a value; the host id then keeps what an earlier
            // option gave it.
            o.hostInterface = HostInterfaceName(HOST_IF_USB);
            if (hasValue)
                o.hostId = value;
        } else if (Is(name, "ip")) {
            o.hostInterface = HostInterfaceName(HOST_IF_IP);
            if (hasValue)
                o.hostId = value;
        } else if (Is(name, "if")) {
            if (hasValue)
                o.targetInterface = value;
        } else if (Is(name, "speed")) {
            if (hasValue)
                o.speed = value;
        } else if (Is(name, "datafile") || Is(name, "programfile")) {
            if (hasValue)
                o.programFile = path;
        } else if (Is(name, "project")) {
            if (hasValue)
                o.projectFile = path;
        } else if (Is(name, "brisko")) {
            // Preset of the maker's evaluation board.
            o.device = QStringLiteral("MK66FN2M0XXX18");
            // An -if or -speed given after -brisko replaces the preset, while one given before it
            // is overwritten.
            o.targetInterface = TargetInterfaceName(TIF_SWD);
            o.speed = QStringLiteral("2000");
        } else if (Is(name, "logfile")) {
            if (hasValue)
                o.logFile = path;
        } else if (Is(name, "loginterval")) {
            if (hasValue)
                o.logInterval = value;
        } else if (Is(name, "logtimestamps")) {
            if (hasValue)
                o.timestampLogFile = path;
        } else if (Is(name, "debug")) {
            o.debug = true;
        } else if (Is(name, "traxoscriptfile")) {
            if (hasValue)
                o.traxoScriptFile = value;
        } else if (Is(name, "jtagconfig")) {
            if (hasValue)
                o.jtagConfig = value;
        }
    }
    return o;
}

StartupOptions ParseCommandLine()
{
    // Without an application object there are no arguments to ask for, and the empty list yields
    // the defaults.
    return ParseCommandLine(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

const StartupOptions& DefaultStartupOptions()
{
    static const StartupOptions defaults;
    return defaults;
}

const StartupOptions& GetStartupOptions()
{
    return g_currentOptions;
}

void SetStartupOptions(const StartupOptions& options)
{
    g_currentOptions = options;
}

QStringList GetStartupArguments()
{
    if (!QCoreApplication::instance())
        return {};
    QStringList args = QCoreApplication::arguments();
    // removeFirst() must not be called on an empty list.
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}
