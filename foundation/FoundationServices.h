#pragma once
// What the foundation asks of the layers built on it: the scripts, the
// command catalogue, the console window, the symbol layer, the source and
// register views. The program installs one implementation at set-up; until
// then, and for each question an implementation does not override, the
// answers below are the foundation's own: nothing runs, nothing is known.
#include "foundation/InstalledServices.h"
#include "foundation/RgbaColor.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>
#include <QUrl>
#include <QVariantList>

struct TypedValueTypeInfo;

class FoundationServices {
public:
    // After an error message has been written: the project script's OnError
    // function. User-interface thread only, never inside itself.
    virtual void ErrorLogged(const QString& text);
    // A value that changes with every program file opened (a count, not an
    // address a later file could reuse); 0 while none is open.
    virtual U64 ProgramFileIdentity();

    // One console line, from whichever thread printed it (also from inside
    // the message sink); the receiver takes it under its own lock. Dropped
    // while no console takes lines.
    virtual void ConsoleLine(const QString& text, RgbaColor colour, int flag);

    // A script constant's value for selection texts ("RM_RESET_AND_RUN").
    virtual bool ScriptConstant(const QString& name, I64* value);
    // Runs catalogue command `id` and returns its handler's result; -1
    // while no catalogue runs commands.
    virtual I64 RunCommand(int id, const QVariantList& args);

    // Whether the register view knows a word of disassembly text as a
    // register, and how wide the disassembly's mnemonic field is.
    virtual bool IsRegisterName(const QString& word);
    virtual int MnemonicFieldWidth();

    // A source location's file as the debug information records it, its
    // text as the source documents hold it (opened first under openFile;
    // null when not held), and the character offset of its line and column
    // in that text (-1 when unknown).
    virtual QString SourceFilePath(const CSrcLoc& location);
    virtual const QString* SourceFileText(const CSrcLoc& location, bool openFile);
    virtual int SourceTextOffset(const CSrcLoc& location);

    // The open project file, the program or data file the project opened
    // last, and the full path the debug information records for a source
    // file of this name; each empty when unknown.
    virtual QString ProjectFilePath();
    virtual QString ProgramFilePath();
    virtual QString RecordedSourcePath(const QString& name);

    // Fills the size and signedness of a base type in the target's data
    // model (the context is the caller's, handed through), as the loaded
    // core support plug-in reports them; left zeroed while none is loaded.
    // Any thread.
    virtual void TypedValueType(U64 context, U32 typeCode, TypedValueTypeInfo* info);

    // The window framework's colours: the application colour in effect for a
    // COLOR_ id (foundation/ColorFontTables.h), and the platform palette's
    // text colour as it is now (user-interface thread). Without the
    // framework: the table's default (invalid where the palette gives it)
    // and an invalid colour.
    virtual RgbaColor ApplicationColor(int id);
    virtual RgbaColor PaletteTextColor();
    // Hands a local file or folder's address to the desktop's handler;
    // false when none took it (always, without the window framework).
    virtual bool OpenWithDesktopServices(const QUrl& url);

protected:
    ~FoundationServices() = default;
};

// Installed once at set-up, read from any thread; null returns the
// foundation to its own answers.
inline void SetFoundationServices(FoundationServices* s) { InstalledServices<FoundationServices>::Set(s); }
// The installed services, or the foundation's own answers: never null.
inline FoundationServices& Foundation() { return InstalledServices<FoundationServices>::Get(); }
// Whether a program's services are installed.
inline bool FoundationServicesInstalled() { return InstalledServices<FoundationServices>::Installed(); }
