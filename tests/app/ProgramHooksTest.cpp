// The program's hook set-up: after it, no hook any layer registered is left
// at its default, and the target-interface system variables are the
// device's own settings.
#include "app/ProgramHooks.h"

#include "foundation/FoundationServices.h"
#include "foundation/HookRegistry.h"
#include "foundation/SysVars.h"
#include "foundation/TypedValueText.h"
#include "target/CDevice.h"
#include "target/DeviceTypes.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "ui/AppColors.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(ProgramHooks, SetUpInstallsEveryHookAndConnectsTheDeviceSettings)
{
    auto* device = new CDevice;
    InstallProgramHooks(*device);

    QSet<QString> names;
    QStringList left;
    for (const HookInfo& hook : RegisteredHooks()) {
        names.insert(QString::fromLatin1(hook.name));
        if (!hook.installed())
            left.append(QString::fromLatin1(hook.name));
    }
    EXPECT_TRUE(left.isEmpty()) << "left at their defaults: " << left.join(", ").toStdString();
    // One hook of each layer, so that a registry that lost its entries (or a
    // set-up that no longer reaches a layer) does not pass unnoticed.
    for (const char* name : {"SetFoundationServices", "SetSysVarDeviceStorage", "SetDebugInfoServices",
                             "SetCoreModuleServices", "SetSymbolLayerServices", "SetRtosServices",
                             "SetSourceViewServices", "SetMainWindowViewServices"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    // The system variables and the device share their cells, both ways.
    struct Case {
        int variable;
        DEV_CONFIG_PARAMS param;
        I64 fromDevice;
        U64 fromVariable;
    };
    const auto settingOf = [device](int variable) {
        const DEVICE_SETTINGS s = device->GetSettings();
        return variable == VAR_TIF_SPEED ? s.Speed : variable == VAR_TIF_SCAN_CHAIN_POS ? s.DRPre : s.IRPre;
    };
    for (const Case& c : {Case{VAR_TIF_SPEED, DCP_TIF_SPEED, 2000000, 4000000},
                          Case{VAR_TIF_SCAN_CHAIN_POS, DCP_DR_PRE, 3, 5},
                          Case{VAR_TIF_SCAN_CHAIN_LEN, DCP_IR_PRE, 8, 12}}) {
        SCOPED_TRACE(c.variable);
        SysVarEntry* entry = SysVarAt(c.variable);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(device->SetConfigParam(c.param, c.fromDevice), 0);
        EXPECT_EQ(SysVarValue(entry), U64(c.fromDevice));
        ASSERT_EQ(SysVarSetValue(entry, c.fromVariable, false), 0);
        EXPECT_EQ(settingOf(c.variable), I64(c.fromVariable));
    }
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, -1), "4 MHz");

    // A deleted device leaves the variables their own cells again.
    delete device;
    EXPECT_EQ(SysVarSetValue(SysVarAt(VAR_TIF_SPEED), 1000000, false), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TIF_SPEED)), 1000000u);
}

// The shapes in which one part of the program can be handed a function or
// a receiver of another, as the scan below reads a header: setters (of any
// result), getters that hand out a mutable table or receiver, and pointers
// to a receiver or a function kept at namespace or class scope.
const QRegularExpression& HookSetterPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:static\s+|inline\s+|virtual\s+)*(?:const\s+)?[\w:<>]+\s*[*&]?\s+)"
                       R"((\w*Set\w*(?:Hook|Hooks|Services|Source|Lookup|Getter|Callback|Callbacks|Receiver|Runner|)"
                       R"(Parser|Formatter|Counter|Asker|Access|Query|Queries|Reader|Sink|Target|Listener|Handler|)"
                       R"(Observer|Notifier|Provider))\s*\()"),
        QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& HookGetterPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:static\s+|inline\s+)*(?!const\b)[\w:<>]+\s*[&*]\s*)"
                       R"((Get\w*(?:Hook|Hooks|Callback|Callbacks|Listener|Listeners|Sink|Sinks|Receiver|Target))\s*\()"),
        QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& HookPointerPattern()
{
    // A pointer whose type or name says it receives or calls back, or a
    // function pointer, declared static, extern or inline (in a class or at
    // namespace scope; a file's own pointers are reached through a setter).
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:static\s+|extern\s+|inline\s+)+(?:std::atomic<\s*)?(?:)"
                       R"((?:[\w:]*(?:Listener|Receiver|Sink|Hook|Hooks|Callback|Callbacks|Observer)\s*\*\s*>?\s*(\w+))|)"
                       R"((?:[\w:]+\s*\*\s*>?\s*(\w*(?:[Ll]istener|[Rr]eceiver|[Ss]ink|[Hh]ook|[Cc]allback|[Oo]bserver)\w*))|)"
                       R"((?:[\w:]+\s*\(\s*\*\s*(\w+)\s*\)\s*\([^;]*\))|)"
                       R"((?:[\w:]+\s*\(\s*\*\s*\)\s*\([^;]*\)\s*>\s*(\w+)))\s*(?:[;={]))"),
        QRegularExpression::MultilineOption);
    return pattern;
}

QString FirstCaptured(const QRegularExpressionMatch& m)
{
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
        if (!m.captured(i).isEmpty())
            return m.captured(i);
    }
    return {};
}

// The patterns find each shape, and leave plain declarations alone.
TEST(ProgramHooks, TheScanFindsEveryShapeOfHook)
{
    const struct {
        const char* line;
        const char* found; // null: not a hook
    } cases[] = {
        {"void SetErrorSink(ErrorSink sink);", "SetErrorSink"},
        {"    static void SetRowsSource(RowsSource source);", "SetRowsSource"},
        {"ELF_ERROR_HOOK ELF_SetErrorSink(ELF_ERROR_HOOK sink);", "ELF_SetErrorSink"},
        {"inline bool SetPlotCallbacks(const PlotCallbacks& c)", "SetPlotCallbacks"},
        {"    void SetValueListener(CDeviceEventListener* listener) { valueListener = listener; }",
         "SetValueListener"},
        {"PlotInputHooks& GetPlotInputHooks();", "GetPlotInputHooks"},
        {"static PaneAlignmentHooks* GetPaneAlignmentHooks()", "GetPaneAlignmentHooks"},
        {"    static CDeviceEventListener* s_dataManager;", "s_dataManager"},
        {"extern QObject* g_consoleReceiver;", "g_consoleReceiver"},
        {"inline std::atomic<ConsoleSink*> g_sink{nullptr};", "g_sink"},
        {"    static void (*s_onHalt)(int reason);", "s_onHalt"},
        {"extern std::atomic<void (*)(int)> g_progress;", "g_progress"},
        {"const DEVICE_EVENT_CALLBACKS& GetDeviceEventCallbacks();", nullptr},
        {"void SetSourceFile(const QString& path);", nullptr},
        {"    static ProgramDatabase* s_current;", nullptr},
        {"QString SetupText(int row);", nullptr},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromLatin1(c.line);
        QString found;
        for (const QRegularExpression* pattern : {&HookSetterPattern(), &HookGetterPattern(), &HookPointerPattern()}) {
            if (const QRegularExpressionMatch m = pattern->match(line); m.hasMatch())
                found = FirstCaptured(m);
        }
        EXPECT_EQ(found, QString::fromLatin1(c.found ? c.found : "")) << c.line;
    }
}

// Every hook of the source tree through which one part of the program is
// handed a function or receiver of another is registered, so that the test
// above sees it; those that are no lower-to-upper hook are listed with the
// reason.
TEST(ProgramHooks, EveryHookSetterOfTheSourceTreeIsRegistered)
{
    const QMap<QString, const char*> notHooks = {
        {"SetCommandScriptCallback", "one command's script entry in the catalogue, set by the command functions of the "
                                     "same library"},
        {"SetDialogAnswerHook", "the answer hook tests answer every question through"},
        {"SetScriptRegistrationHook", "natives a test harness adds to the interpreter"},
        {"SetConsoleUpdateTarget", "the console window registering with the ring of its own library"},
        {"SetHexSeparatorPreferenceReader", "set by the system variables of the same library"},
        {"SetSource", "the script compiler's text, no hook"},
        {"SetMemDialogRunner", "the hex editor's own memory data dialog (same library), which tests answer"},
        {"ELF_SetErrorSink", "a seam in front of the message log, a lower layer, that tests and fuzz targets take"},
        {"SetMemMapMessageHook", "where the memory map's messages go in tests; without one they go to the log, a "
                                 "lower layer"},
        {"SetRowsSource", "a find dialog's own documents, a member tests give it; by default the source window's "
                          "or the file's rows, windows of the same layer"},
        {"SetTimelineCodeSource", "the code pane's blocks in tests and benchmarks; by default the call blocks and "
                                  "trace store, below it"},
        {"SetDataManagerListener", "set by the data manager of the same library"},
        {"SetValueListener", "a register model's own receiver, a member given by the window that shows it"},
    };
    QSet<QString> registered;
    for (const HookInfo& hook : RegisteredHooks()) {
        const QString name = QString::fromLatin1(hook.name);
        registered.insert(name.mid(name.lastIndexOf(QLatin1Char(':')) + 1));
    }

    const QString root = qtest_support::sourceDir();
    const QRegularExpression skipped(QStringLiteral("^(tests|bench|fuzz|firmware|platform|build[^/]*|cmake)/"));
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (skipped.match(relative).hasMatch())
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression* pattern : {&HookSetterPattern(), &HookGetterPattern(), &HookPointerPattern()}) {
            for (auto m = pattern->globalMatch(text); m.hasNext();)
                found.append(FirstCaptured(m.next()));
        }
    }
    // The scan reads the tree: a handful of well-known setters must be among
    // what it found.
    for (const char* name : {"SetFoundationServices", "SetDebugInfoServices", "SetCommandLayerServices"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(name))) << name;
    for (const QString& name : std::as_const(found)) {
        if (!notHooks.contains(name)) {
            EXPECT_TRUE(registered.contains(name)) << "not registered: " << name.toStdString();
        }
    }
    // A listed exception that no longer exists is taken off the list.
    for (auto e = notHooks.cbegin(); e != notHooks.cend(); ++e)
        EXPECT_TRUE(found.contains(e.key())) << "no longer in the tree: " << e.key().toStdString();
}

// A table of functions one part of the program hands another (a struct of
// function pointers or function objects named as hooks, callbacks, sources
// or services) is the shape the Services interfaces replace: each one left
// is listed with the reason it is no lower-to-upper hook.
TEST(ProgramHooks, NoTableOfFunctionsStandsBesideTheServicesInterfaces)
{
    const QMap<QString, const char*> notHooks = {
        {"DEVICE_EVENT_CALLBACKS", "the device's own posting functions in event-type order, within its library"},
        {"ELF_CALL_GRAPH_HOOKS", "the instruction questions and warning sink handed with each call graph the core module builds"},
        {"InstInfoCacheApi", "a table of C functions handed to core plug-ins"},
        {"ValueTableApi", "a table of C functions handed to core plug-ins"},
        {"MemoryImageApi", "a table of C functions handed to core plug-ins"},
        {"HexEditorHostCallbacks", "one hex editor's host, given by the window or dialog that owns the editor"},
    };
    const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
    const QRegularExpression head(QStringLiteral(R"(\b(?:struct|class)\s+(\w+)\b[^;{()]*\{)"));
    const QRegularExpression hookName(QStringLiteral("(?:Callbacks|CALLBACKS|Hooks|HOOKS|Services|Source|Api)$"));
    const QRegularExpression function(QStringLiteral(R"(\(\s*\*\s*\w*\s*\)\s*\(|std::function<)"));
    const QString root = qtest_support::sourceDir();
    const QRegularExpression skipped(QStringLiteral("^(tests|bench|fuzz|firmware|platform|build[^/]*|cmake)/"));
    QSet<QString> found;
    QDirIterator it(root, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (skipped.match(path.mid(root.size() + 1)).hasMatch())
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QString text = QString::fromUtf8(file.readAll());
        text.remove(comment);
        for (auto m = head.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch one = m.next();
            if (!hookName.match(one.captured(1)).hasMatch())
                continue;
            // The body up to its closing brace, nested ones included.
            int depth = 1;
            qsizetype end = one.capturedEnd();
            for (; end < text.size() && depth > 0; ++end)
                depth += text[end] == QLatin1Char('{') ? 1 : text[end] == QLatin1Char('}') ? -1 : 0;
            const QString body = text.mid(one.capturedEnd(), end - one.capturedEnd());
            if (function.match(body).hasMatch())
                found.insert(one.captured(1));
        }
    }
    // The scan reads the tree: a well-known table must be among what it
    // found.
    EXPECT_TRUE(found.contains(QStringLiteral("DEVICE_EVENT_CALLBACKS")));
    for (const QString& name : std::as_const(found))
        EXPECT_TRUE(notHooks.contains(name)) << "a table of functions beside the Services interfaces: "
                                             << name.toStdString();
    for (auto e = notHooks.cbegin(); e != notHooks.cend(); ++e)
        EXPECT_TRUE(found.contains(e.key())) << "no longer in the tree: " << e.key().toStdString();
}

// Typed value texts follow the loaded core's data model through the
// program's own foundation services: an Arm int is four signed bytes, an
// unsigned int four unsigned ones; with no core there is no size.
TEST(ProgramHooks, TypedValuesTakeTheSizesOfTheLoadedCore)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    auto* device = new CDevice;
    InstallProgramHooks(*device);
    enum : U32 { kShort = 3, kInt = 5, kUInt = 6 };
    const U8 ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    {
        core_test::FirmwareSession session(elf, core_test::kCortexM3);
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(FormatTypedValue(ones, 0, kInt, DISPLAY_FORMAT_DEC, 0, false, false), QStringLiteral("-1"));
        EXPECT_EQ(FormatTypedValue(ones, 0, kUInt, DISPLAY_FORMAT_DEC, 0, false, false), QStringLiteral("4294967295"));
        EXPECT_EQ(ParseTypedValue(QStringLiteral("70000"), 0, kShort, 0), QByteArray());
        EXPECT_EQ(ParseTypedValue(QStringLiteral("70000"), 0, kInt, 0), QByteArray("\x70\x11\x01\x00", 4));
    }
    EXPECT_EQ(FormatTypedValue(ones, 0, kInt, DISPLAY_FORMAT_DEC, 0, false, false), QString());
    delete device;
}

// The records and the console below the window framework take their colours
// from the program's answers, not the foundation's colourless defaults.
TEST(ProgramHooks, ColoursComeFromTheWindowFramework)
{
    auto* device = new CDevice;
    InstallProgramHooks(*device);
    const RgbaColor text = Foundation().PaletteTextColor();
    EXPECT_TRUE(text.IsValid());
    EXPECT_EQ(ToQColor(text), QGuiApplication::palette().color(QPalette::Text));
    EXPECT_EQ(ToQColor(Foundation().ApplicationColor(COLOR_PC_ACTIVE)), GetApplicationColor(COLOR_PC_ACTIVE));
    EXPECT_TRUE(Foundation().ApplicationColor(COLOR_PC_ACTIVE).IsValid());
    delete device;
}
