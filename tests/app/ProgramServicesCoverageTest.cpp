// The program's own service installation (the one main uses, no test
// overrides) answers every question each layer asks of it: each method of
// each service interface is overridden by what InstallProgramHooks
// installs, except the few listed with the reason why the layer's own answer
// is the program's. A method a layer adds later without the program serving
// it fails here, not in front of a user.
#include "app/ProgramHooks.h"

#include "commands/CommandLayerServices.h"
#include "views/wizard/ProjectWizardServices.h"
#include "debuginfo/DebugInfoServices.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "foundation/FoundationServices.h"
#include "mainwindow/MainWindowViewServices.h"
#include "views/rtos/RtosServices.h"
#include "target/CDevice.h"
#include "target/CoreModuleServices.h"
#include "tests/support/TestSupport.h"
#include "ui/UiServices.h"
#include "views/source/SourceViewServices.h"
#include "target/snapshot/SnapshotHost.h"
#include "target/semihost/SemihostServices.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Methods the program leaves at the layer's own answer, and why.
const QMap<QString, const char*>& OwnAnswersKept()
{
    static const QMap<QString, const char*> kept = {
        {"CoreModuleServices::FrameCount", "the layer's own answer is the call stack depth preference the program uses"},
        {"WizardServices::AskOpenFileName", "the layer's own answer is the program's open-file dialog"},
    };
    return kept;
}

// The virtual methods a service interface declares, in declaration order
// (the order of their slots in the interface's table of virtual functions),
// read from its header; pure ones are marked.
struct DeclaredMethod {
    QString name;
    bool pure = false;
};

QList<DeclaredMethod> DeclaredMethods(const QString& header, const QString& className)
{
    QFile file(qtest_support::sourceDir() + QLatin1Char('/') + header);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QRegularExpression(QStringLiteral("//[^\\n]*")));
    const qsizetype start = text.indexOf(QStringLiteral("class ") + className + QStringLiteral(" {"));
    const qsizetype end = text.indexOf(QStringLiteral("\n};"), start);
    if (start < 0 || end < 0)
        return {};
    const QString body = text.mid(start, end - start);
    static const QRegularExpression method(QStringLiteral("virtual\\s[^;(]*?(\\w+)\\s*\\(([^;]*);"));
    QList<DeclaredMethod> methods;
    for (auto m = method.globalMatch(body); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        methods.append({one.captured(1), one.captured(2).contains(QRegularExpression(QStringLiteral("=\\s*0\\s*$")))});
    }
    return methods;
}

// The slot of a virtual method in its class's table (Itanium C++ ABI: a
// pointer to a virtual member function holds 1 + the slot's byte offset).
template <class Method>
int SlotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2] = {};
    std::memcpy(words, &method, sizeof words);
    return (words[0] & 1) ? int((words[0] - 1) / std::ptrdiff_t(sizeof(void*))) : -1;
}

void* const* VirtualTable(const void* object)
{
    return *static_cast<void* const* const*>(object);
}

struct Interface {
    QString name;
    QString header;
    const void* installed = nullptr; // what the program installed
    const void* ownAnswers = nullptr; // the same interface overriding nothing
    int firstSlot = -1;                // the slots of the first and last declared methods
    int lastSlot = -1;
};

template <class Services>
const void* OwnAnswersOf()
{
    return &InstalledServices<Services>::OwnAnswers();
}

// The symbol layer has no own answers for its pure methods: a bare
// implementation of just those stands for them.
class BareSymbolLayerServices final : public SymbolLayerServices {
public:
    QStringList ProbeRegisterNames(int) override { return {}; }
    CSrcLoc ParseSourceLocation(const QString&) override { return {}; }
};

} // namespace

TEST(ProgramServicesCoverage, TheProgramsInstallationServesEveryMethodOfEveryServiceInterface)
{
    auto* device = new CDevice;
    InstallProgramHooks(*device);
    static BareSymbolLayerServices bareSymbolLayer;

#define QUELT_INTERFACE(Type, header, first, last)                                                                     \
    Interface                                                                                                          \
    {                                                                                                                  \
        QStringLiteral(#Type), QStringLiteral(header), InstalledServices<Type>::Find(), OwnAnswersOf<Type>(),          \
            SlotOf(&Type::first), SlotOf(&Type::last)                                                                  \
    }
    const QList<Interface> interfaces = {
        QUELT_INTERFACE(FoundationServices, "foundation/FoundationServices.h", ErrorLogged, OpenWithDesktopServices),
        QUELT_INTERFACE(CommandLayerServices, "commands/CommandLayerServices.h", SourceLocationArgument,
                        BreakpointWindowUpdating),
        QUELT_INTERFACE(CoreModuleServices, "target/CoreModuleServices.h", DeviceThreadLock, ResolveInSelectedFrame),
        QUELT_INTERFACE(DebugInfoServices, "debuginfo/DebugInfoServices.h", StartProgress, EndProgress),
        QUELT_INTERFACE(UiServices, "ui/UiServices.h", ReadTraceItemAddress, ReloadCorePlugin),
        QUELT_INTERFACE(RtosServices, "views/rtos/RtosServices.h", RegisterNames, RegisterNames),
        QUELT_INTERFACE(SourceViewServices, "views/source/SourceViewServices.h", ShowRegisterToolTip,
                        RunAddressBreakpointAction),
        QUELT_INTERFACE(MainWindowViewServices, "mainwindow/MainWindowViewServices.h", CreateDataSamplingWindow,
                        ConfigureSnapshotUser),
        QUELT_INTERFACE(SnapshotHostServices, "target/snapshot/SnapshotHost.h", ReadItem, ShowWarnings),
        QUELT_INTERFACE(TimelinePlotServices, "views/timeline/plot/TimelinePlotServices.h", StepSampleRow,
                        PaneViewState),
        QUELT_INTERFACE(WizardServices, "views/wizard/ProjectWizardServices.h", ChooseDevice, AskOpenFileName),
        QUELT_INTERFACE(SemihostServices, "target/semihost/SemihostServices.h", TerminalText, ProjectFilePath),
        Interface{QStringLiteral("SymbolLayerServices"), QStringLiteral("debuginfo/symbollayer/SymbolLayerServices.h"),
                  InstalledServices<SymbolLayerServices>::Find(), &bareSymbolLayer,
                  SlotOf(&SymbolLayerServices::ProbeRegisterNames), SlotOf(&SymbolLayerServices::RegisterLocation)},
    };
#undef QUELT_INTERFACE

    // Every interface of the tree that a program installs is checked here.
    const QRegularExpression installedSlot(QStringLiteral("InstalledServices<(\\w+)>::Set"));
    QStringList inTree;
    QDirIterator it(qtest_support::sourceDir(), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/tests/")) || path.contains(QLatin1String("/build")))
            continue;
        QFile header(path);
        if (!header.open(QIODevice::ReadOnly))
            continue;
        for (auto m = installedSlot.globalMatch(QString::fromUtf8(header.readAll())); m.hasNext();)
            inTree << m.next().captured(1);
    }
    EXPECT_GE(inTree.size(), 10);
    for (const QString& name : std::as_const(inTree)) {
        EXPECT_TRUE(std::any_of(interfaces.cbegin(), interfaces.cend(),
                                [&](const Interface& in) { return in.name == name; }))
            << "not checked: " << name.toStdString();
    }

    QStringList served;
    QStringList leftAtDefault;
    for (const Interface& in : interfaces) {
        SCOPED_TRACE(in.name.toStdString());
        ASSERT_NE(in.installed, nullptr) << "the program installs no " << in.name.toStdString();
        const QList<DeclaredMethod> methods = DeclaredMethods(in.header, in.name);
        ASSERT_FALSE(methods.isEmpty()) << "no methods read from " << in.header.toStdString();
        // The header's order is the table's: the first and the last method
        // sit where the compiler put them.
        ASSERT_EQ(in.firstSlot, 0);
        ASSERT_EQ(in.lastSlot, int(methods.size()) - 1);
        void* const* installed = VirtualTable(in.installed);
        void* const* own = VirtualTable(in.ownAnswers);
        for (int slot = 0; slot < int(methods.size()); ++slot) {
            const QString name = in.name + QStringLiteral("::") + methods[slot].name;
            if (methods[slot].pure)
                continue; // the compiler makes every implementation serve these
            served << name;
            if (installed[slot] == own[slot] && !OwnAnswersKept().contains(name))
                leftAtDefault << name;
        }
    }
    EXPECT_TRUE(leftAtDefault.isEmpty()) << "not served by the program: "
                                         << leftAtDefault.join(QStringLiteral(", ")).toStdString();
    // A kept own answer names a method that still exists.
    for (auto kept = OwnAnswersKept().cbegin(); kept != OwnAnswersKept().cend(); ++kept)
        EXPECT_TRUE(served.contains(kept.key())) << "no such method: " << kept.key().toStdString();
    delete device;
}
