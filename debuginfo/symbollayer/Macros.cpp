// The macro table: one replacement text per macro name.
#include "debuginfo/symbollayer/Macros.h"

#include "debuginfo/DwarfMacro.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

namespace {

// Records that define a macro; undefining records also carry a text (the
// bare name) but must not make the name look defined.
bool IsDefineRecord(U8 type)
{
    return type == DW_MACINFO_define || type == DW_MACRO_define_strp || type == DW_MACRO_define_strx
        || type == DW_MACRO_define_sup;
}

} // namespace

void SplitMacroDefinition(const QString& text, QString& name, QString& replacement)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        name = text;
        replacement.clear();
    } else {
        name = text.left(blank);
        replacement = text.mid(blank + 1);
    }
}

void BuildMacroTable()
{
    if (!Db().MacroDefinitions.isEmpty() || !Db().ProgramFile)
        return;
    const U64 count = ELF_GetNumMacros();
    for (U64 n = 0; n < count; ++n) {
        const DwarfMacroEntry* record = ELF_GetMacro(n);
        if (!record || !record->text || !IsDefineRecord(record->type))
            continue;
        QString name;
        QString replacement;
        SplitMacroDefinition(QString::fromLocal8Bit(record->text), name, replacement);
        Db().MacroDefinitions.insert(name, replacement);
    }
}
