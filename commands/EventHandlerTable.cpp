/*
 * Builds the texts for a script's event handlers and looks them up by id: a prototype, a
 * describing comment block and a commented-out example function. The table is assembled once, on
 * the first lookup that reaches it, from short templates combined with fixed layout rules. Every
 * example line begins with //, so an inserted stub defines no function until it is uncommented.
 * Names are not stored on their own but extracted from the prototype.
 */
#include "commands/EventHandlerTable.h"

#include "commands/CommandCatalogue.h"

#include <array>

namespace {

constexpr int kLineWidth = 70;
// Example lines with a quoted text are two characters shorter, so that the
// quotes do not push them past the others.
constexpr int kQuotedLineWidth = 68;

// The raw wording for one handler. A null section title means the comment block has no second
// section, and the section lines are then ignored.
struct EventTemplate {
    const char* name;
    QStringList description;
    const char* sectionTitle;
    QStringList section;
};

// One template line: padded to 70 characters plus the line break, so a short text gives 71 in all.
// Longer text is kept whole and only gains the break.
QString Line(const QString& text)
{
    return PadTemplateLine(text, kLineWidth) + u'\n';
}

QString CommentBlock(const EventTemplate& t, int id)
{
    // These two handlers have their name indented by 6 spaces instead of 7, so it starts one
    // column further left than in the other blocks.
    const bool narrow = id == EVENT_TARGET_RESET || id == EVENT_AFTER_TARGET_DOWNLOAD;
    QString block;
    // The slash and 69 asterisks make exactly 70 characters, the same width as the closing row of
    // 70, so neither gets any padding.
    block += Line(u'/' + QString(69, u'*'));
    block += Line(QStringLiteral("*"));
    block += Line(u'*' + QString(narrow ? 6 : 7, u' ') + QLatin1String(t.name));
    block += Line(QStringLiteral("*"));
    block += Line(QStringLiteral("* Function description"));
    for (const QString& d : t.description)
        block += Line(QStringLiteral("*   ") + d);
    if (t.sectionTitle) {
        block += Line(QStringLiteral("*"));
        block += Line(QStringLiteral("* ") + QLatin1String(t.sectionTitle));
        for (const QString& s : t.section)
            block += Line(QStringLiteral("*   ") + s);
    }
    block += Line(QStringLiteral("*"));
    block += Line(QString(70, u'*'));
    // Ends the C comment opened by the first line. Text placed in a template must not contain this
    // character pair, or the block would end early.
    block += Line(QStringLiteral("*/"));
    return block;
}

// The example of a reset that starts a program in RAM: stack pointer and
// program counter from the program's vector table or entry point.
QString ResetExampleStub(const char* name)
{
    // Only the first line takes the handler's name. The numbered marker is replaced there before
    // the lines are joined, so the other lines stay literal text.
    const QStringList lines = {
        QStringLiteral("//void %1 (void) {").arg(QLatin1String(name)),
        QStringLiteral("//"),
        QStringLiteral("//  unsigned int SP;"),
        QStringLiteral("//  unsigned int PC;"),
        QStringLiteral("//  unsigned int VectorTableAddr;"),
        QStringLiteral("//"),
        QStringLiteral("//  VectorTableAddr = Elf.GetBaseAddr();"),
        QStringLiteral("//"),
        QStringLiteral("//  if (VectorTableAddr != 0xFFFFFFFF) {"),
        QStringLiteral("//    SP = Target.ReadU32(VectorTableAddr);"),
        QStringLiteral("//    Target.SetReg(\"SP\", SP);"),
        QStringLiteral("//  } else {"),
        QStringLiteral("//    Util.Log(\"Project file error: failed to get program base\");"),
        QStringLiteral("//  }"),
        QStringLiteral("//"),
        QStringLiteral("//  PC = Elf.GetEntryPointPC();"),
        QStringLiteral("//"),
        QStringLiteral("//  if (PC != 0xFFFFFFFF) {"),
        QStringLiteral("//    Target.SetReg(\"PC\", PC);"),
        QStringLiteral("//  } else if (VectorTableAddr != 0xFFFFFFFF) {"),
        QStringLiteral("//    PC = Target.ReadU32(VectorTableAddr + 4);"),
        QStringLiteral("//    Target.SetReg(\"PC\", PC);"),
        QStringLiteral("//  }"),
    };
    QString stub;
    for (const QString& line : lines)
        stub += PadTemplateLine(line, line.contains(u'"') ? kQuotedLineWidth : kLineWidth) + u'\n';
    // The closing brace is added without padding or a line break, unlike the two-line stubs, which
    // end in a break.
    return stub + QStringLiteral("//}");
}

QString Stub(int id, const char* name)
{
    if (id == EVENT_TARGET_RESET || id == EVENT_AFTER_TARGET_DOWNLOAD)
        return ResetExampleStub(name);
    // The one stub whose function takes a parameter, so it cannot come from the general (void)
    // form below.
    if (id == EVENT_ON_ERROR)
        return Line(QStringLiteral("//void OnError (const char* sErrorMsg) {")) + Line(QStringLiteral("//}"));
    return Line(QStringLiteral("//void %1 (void) {").arg(QLatin1String(name))) + Line(QStringLiteral("//}"));
}

const std::array<EventHandlerEntry, EVENT_HANDLER_COUNT>& EventHandlers()
{
    // The lambda runs once, on the first call, and the result lives until the program ends.
    // References and pointers into the table therefore stay valid between calls.
    static const std::array<EventHandlerEntry, EVENT_HANDLER_COUNT> table = [] {
        const QString optional = QStringLiteral("Event handler routine. Optional.");
        const QStringList setsPcSp = {
            QStringLiteral("Event handler routine."),
            QStringLiteral(" - Sets the PC register to program reset value."),
            QStringLiteral(" - Sets the SP register to program reset value on Cortex-M."),
        };
        // The position in this array is the handler's id, so the order must match the EVENT_
        // constants: TargetReset stands at index 5 and becomes row 5. Inserting or moving an entry
        // without changing the constants would give handlers the wrong name and stub. The empty
        // first entry only fills index 0.
        const EventTemplate templates[EVENT_HANDLER_COUNT] = {
            {"", {}, nullptr, {}},
            {"OnProjectLoad", {QStringLiteral("Project load routine. Required.")}, nullptr, {}},
            {"OnSnapshotLoad",
             {QStringLiteral("Called upon loading a snapshot. Optional.")},
             "Additional information",
             {QStringLiteral("This function is used to restore the target state in cases"),
              QStringLiteral("where values cannot simply be written to the target."),
              QStringLiteral("Typical use: GPIO clock needs to be enabled, before"),
              QStringLiteral("GPIO is configured.")}},
            {"OnSnapshotSave",
             {QStringLiteral("Called upon saving a snapshot. Optional.")},
             "Additional information",
             {QStringLiteral("This function is usually used to save values of the target"),
              QStringLiteral("state which can either not be trivially read,"),
              QStringLiteral("or need to be restored in a specific way or order."),
              QStringLiteral("Typically use: Memory Mapped Registers,"),
              QStringLiteral("such as PLL and GPIO configuration.")}},
            {"OnError", {QStringLiteral("Called when an error or unexpected condition ocurred. Optional.")}, nullptr, {}},
            {"TargetReset",
             {QStringLiteral("Replaces the default target device reset routine. Optional.")},
             "Notes",
             {QStringLiteral("This example demonstrates the usage when"),
              QStringLiteral("debugging a RAM program on a Cortex-M target device")}},
            {"BeforeTargetReset", {optional}, nullptr, {}},
            {"AfterTargetReset", setsPcSp, nullptr, {}},
            {"DebugStart", {QStringLiteral("Replaces the default debug session startup routine. Optional.")}, nullptr, {}},
            {"TargetConnect", {QStringLiteral("Replaces the default target IF connection routine. Optional.")}, nullptr, {}},
            {"BeforeTargetConnect", {optional}, nullptr, {}},
            {"AfterTargetConnect", {optional}, nullptr, {}},
            {"TargetDownload", {QStringLiteral("Replaces the default program download routine. Optional.")}, nullptr, {}},
            {"BeforeTargetDownload", {optional}, nullptr, {}},
            {"AfterTargetDownload", setsPcSp, nullptr, {}},
            {"BeforeTargetDisconnect", {optional}, nullptr, {}},
            {"AfterTargetDisconnect", {optional}, nullptr, {}},
            {"AfterTargetHalt", {optional}, nullptr, {}},
            {"BeforeTargetResume", {optional}, nullptr, {}},
        };
        std::array<EventHandlerEntry, EVENT_HANDLER_COUNT> rows;
        // Starts at 1 because index 0 has no handler; that row keeps its default-constructed
        // fields.
        for (int id = 1; id < EVENT_HANDLER_COUNT; ++id) {
            EventHandlerEntry& row = rows[std::size_t(id)];
            row.id = id;
            // For index 8 this gives "void DebugStart (void);", the text from which the name
            // lookup later takes the handler's name.
            row.prototype = QStringLiteral("void %1 (void);").arg(QLatin1String(templates[id].name));
            row.commentBlock = CommentBlock(templates[id], id);
            row.stub = Stub(id, templates[id].name);
        }
        return rows;
    }();
    return table;
}

} // namespace

QString PadTemplateLine(const QString& line, int width)
{
    // At width 70 the three characters of //} get 67 spaces. The early test also keeps the space
    // count from going negative.
    return line.size() >= width ? line : line + QString(width - line.size(), u' ');
}

// The result points into the static table: the caller does not own it and must not delete it. An
// id outside the range gives null, which callers have to check.
const EventHandlerEntry* GetEventHandlerEntry(int id)
{
    if (id < 0 || id > LAST_EVENT_HANDLER_ID)
        return nullptr;
    for (const EventHandlerEntry& row : EventHandlers()) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

QString GetEventHandlerName(int id)
{
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    // An id without a row gives a null text instead of dereferencing the missing entry.
    return row ? ExtractCommandName(row->prototype) : QString();
}

QString EventHandlerName(int id)
{
    return GetEventHandlerName(id);
}
