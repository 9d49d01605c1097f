#pragma once
// The value record of one code breakpoint as the breakpoint manager keeps
// it: where it sits (an address or a source location), how it may be
// implemented, its state, what decides whether a hit halts (condition, task
// filter, skip count) and what runs at the halt. Passed by value between
// the manager, its views, the per-user lines and the command handlers. A
// record with address all ones and no valid location stands for "no
// breakpoint".
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

#include <QList>
#include <QString>

struct TextColorRange {
    int start = 0;
    int length = 0;
    U32 color = 0; // RGB
};

struct BP_CONDITION {
    QString Condition;
    QString TaskName;
    bool TriggerOnChange = false;
    bool ReloadSkip = false;
    I32 SkipCount = 0;
};

struct BP_ACTIONS {
    QString ConsoleMsg;
    QString PopupMsg;
    QString ScriptCallback;
};

struct BP_PROPERTIES {
    U64 Address = ~U64(0);
    CSrcLoc SrcLoc;
    BP_TYPES PermittedType = BP_TYPE_ANY;
    BP_TYPES ActualType = BP_TYPE_HARD;
    BP_STATES State = BP_STATE_OFF;
    U64 HitCount = 0;
    U64 LastCondValue = ~U64(0);
    QString Condition;
    QString TaskName;
    bool TriggerOnChange = false;
    bool ReloadSkip = false;
    I32 SkipCount = 0;
    QString ConsoleMsg;
    QString PopupMsg;
    QString ScriptCallback;
    QString Source;
    bool IsDerived = false;

    BP_PROPERTIES();

    static BP_PROPERTIES ConstructAt(U64 address, BP_STATES state, BP_TYPES permittedType);
    static BP_PROPERTIES ConstructOnSrcLoc(const CSrcLoc& location);
    // Defined with the per-user line forms.
    static BP_PROPERTIES FromConfigLine(const QString& line);

    // On a valid source location (a source breakpoint).
    bool IsOnSrcLoc() const { return SrcLoc.IsValid(); }
    // Names a breakpoint at all.
    bool Exists() const { return SrcLoc.IsValid() || Address != ~U64(0); }

    // Fields still at their default take other's value (location, state,
    // type, condition and actions only).
    void MergeDefaults(const BP_PROPERTIES& other);
    // Moves the record to the address (no source location); returns a copy.
    BP_PROPERTIES CopyAtAddress(U64 address);

    BP_CONDITION GetCondition() const;
    BP_ACTIONS GetActions() const;
    QString GetSourceText() const { return Source; }

    // Function name or file:line, else the address for the window.
    QString GetDisplayLocation() const;
    // "file:line:column" as numbers, else "0x" and the address, for files
    // and scripts.
    QString GetLocationText() const;
    // The extras text; its coloured pieces are appended to ranges.
    QString GetDescription(QList<TextColorRange>* ranges) const;

    // True when a hit counts for the current task. Without a task list
    // (no RTOS awareness) every task matches.
    bool MatchesTaskFilter() const;
    // True when a hit halts; keeps the value for trigger-on-change.
    bool EvaluateCondition();
};

// Hexadecimal digits of an address of the target: twice the address size,
// or 0 (as many as needed) while the size is not known.
int TargetAddressDigits();
