/*
 * Diverts single foundation questions, such as logging, running commands, looking up names and
 * finding files, to functions supplied by a test. Overrides given as plain function pointers sit
 * in separate atomics, and those that may capture state are std::function objects behind
 * functionsMutex. Each method fetches its override, calls it without holding the lock, and falls
 * back to Base() with the same arguments when there is none. The setters at the end write to the
 * same object through Overrides().
 */
#pragma once
// Tests replace one foundation answer at a time. Each setter below overrides
// one question of the foundation services; the others keep the answers of
// the services installed before the first override (the program's, when a
// test installed them) or the foundation's own. Null takes an override back.
#include "foundation/FoundationServices.h"
#include "foundation/TypedValueText.h"
#include "tests/support/ServiceOverrides.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>

using ConsoleLineReceiver = void (*)(const QString& text, RgbaColor colour, int flag);
using LogErrorHook = void (*)(const QString& text);
using ProgramFileIdentityGetter = U64 (*)();
using SysVarConstantLookup = bool (*)(const QString& name, I64* value);
using CommandRunner = I64 (*)(int id, const QVariantList& args);
using TypedValueTypeAnswer = void (*)(U64 context, U32 typeCode, TypedValueTypeInfo* info);

// A bundle for the setter only: its three pointers are spread over three separate atomics, so each
// one can be null on its own.
struct SrcLocTextHooks {
    QString (*filePath)(const CSrcLoc& location) = nullptr;
    // Returns a pointer, not a copy, so the string must live on after the hook has returned. A
    // null result is passed to the caller as it is and does not lead to Base().
    const QString* (*fileText)(const CSrcLoc& location, bool openFile) = nullptr;
    int (*textOffset)(const CSrcLoc& location) = nullptr;
};

// Kept together as one structure under functionsMutex. Setting it with only projectFilePath filled
// in clears the other two overrides.
struct FileFinderServices {
    std::function<QString()> projectFilePath;
    std::function<QString()> programFilePath;
    std::function<QString(const QString& name)> recordedSourcePath;
};

namespace foundation_test {

class OverridingServices final : public OverridesOf<FoundationServices> {
public:
    // The services a test installed before its first override.
    std::atomic<ConsoleLineReceiver> consoleLine{nullptr};
    // In this and the other atomics null means no override. Each method loads its pointer once and
    // uses that value for both the check and the call.
    std::atomic<LogErrorHook> errorLogged{nullptr};
    std::atomic<ProgramFileIdentityGetter> fileIdentity{nullptr};
    std::atomic<SysVarConstantLookup> scriptConstant{nullptr};
    std::atomic<CommandRunner> runCommand{nullptr};
    std::atomic<QString (*)(const CSrcLoc&)> sourceFilePath{nullptr};
    std::atomic<const QString* (*)(const CSrcLoc&, bool)> sourceFileText{nullptr};
    std::atomic<int (*)(const CSrcLoc&)> sourceTextOffset{nullptr};
    std::atomic<TypedValueTypeAnswer> typedValueType{nullptr};
    // Guards the two std::function members and finder, which are too large to be swapped in one
    // atomic step.
    std::mutex functionsMutex;
    std::function<bool(const QString&)> isRegisterName;
    std::function<int()> mnemonicFieldWidth;
    FileFinderServices finder;

    void ErrorLogged(const QString& text) override
    {
        // The override receives the text instead of Base(), so a logged error reaches one of them
        // and not both.
        if (auto f = errorLogged.load())
            f(text);
        else
            Base().ErrorLogged(text);
    }
    U64 ProgramFileIdentity() override
    {
        auto f = fileIdentity.load();
        return f ? f() : Base().ProgramFileIdentity();
    }
    void ConsoleLine(const QString& text, RgbaColor colour, int flag) override
    {
        if (auto f = consoleLine.load())
            f(text, colour, flag);
        else
            Base().ConsoleLine(text, colour, flag);
    }
    bool ScriptConstant(const QString& name, I64* value) override
    {
        auto f = scriptConstant.load();
        // False from the override is the final answer. If a test's lookup knows only one name,
        // every other name counts as unknown, even one that Base() could have found.
        return f ? f(name, value) : Base().ScriptConstant(name, value);
    }
    I64 RunCommand(int id, const QVariantList& args) override
    {
        auto f = runCommand.load();
        return f ? f(id, args) : Base().RunCommand(id, args);
    }
    bool IsRegisterName(const QString& word) override
    {
        // Declared outside the block so that the copy outlives the lock. The inner braces end the
        // lock before f is called; otherwise a lookup that calls SetRegisterNameLookup() or asks
        // for the mnemonic width would wait for a mutex its own thread holds.
        std::function<bool(const QString&)> f;
        {
            std::lock_guard<std::mutex> lock(functionsMutex);
            f = isRegisterName;
        }
        return f ? f(word) : Base().IsRegisterName(word);
    }
    int MnemonicFieldWidth() override
    {
        std::function<int()> f;
        {
            std::lock_guard<std::mutex> lock(functionsMutex);
            f = mnemonicFieldWidth;
        }
        // The check is on the function, not on its result, so an override that returns 0 gives a
        // width of 0.
        return f ? f() : Base().MnemonicFieldWidth();
    }
    QString SourceFilePath(const CSrcLoc& location) override
    {
        auto f = sourceFilePath.load();
        return f ? f(location) : Base().SourceFilePath(location);
    }
    const QString* SourceFileText(const CSrcLoc& location, bool openFile) override
    {
        auto f = sourceFileText.load();
        return f ? f(location, openFile) : Base().SourceFileText(location, openFile);
    }
    int SourceTextOffset(const CSrcLoc& location) override
    {
        auto f = sourceTextOffset.load();
        return f ? f(location) : Base().SourceTextOffset(location);
    }
    QString ProjectFilePath() override
    {
        const auto f = Finder().projectFilePath;
        return f ? f() : Base().ProjectFilePath();
    }
    QString ProgramFilePath() override
    {
        const auto f = Finder().programFilePath;
        return f ? f() : Base().ProgramFilePath();
    }
    QString RecordedSourcePath(const QString& name) override
    {
        const auto f = Finder().recordedSourcePath;
        return f ? f(name) : Base().RecordedSourcePath(name);
    }
    void TypedValueType(U64 context, U32 typeCode, TypedValueTypeInfo* info) override
    {
        // The override alone fills in info. Base() does not set it up first, so a type code that
        // the override ignores leaves info as the caller passed it.
        if (auto f = typedValueType.load())
            f(context, typeCode, info);
        else
            Base().TypedValueType(context, typeCode, info);
    }


    // Copies all three functions under the lock, and the caller then runs its own copy with the
    // lock released.
    FileFinderServices Finder()
    {
        std::lock_guard<std::mutex> lock(functionsMutex);
        return finder;
    }
};

// The same function name exists in the other override headers, each in a namespace of its own, so
// one test can include several of them.
inline OverridingServices& Overrides()
{
    return InstallOverrides<OverridingServices>();
}

} // namespace foundation_test

inline void SetConsoleLineReceiver(ConsoleLineReceiver receiver)
{
    foundation_test::Overrides().consoleLine.store(receiver);
}

inline void SetLogErrorHook(LogErrorHook hook)
{
    foundation_test::Overrides().errorLogged.store(hook);
}

inline void SetProgramFileIdentityGetter(ProgramFileIdentityGetter getter)
{
    foundation_test::Overrides().fileIdentity.store(getter);
}

inline void SetSysVarConstantLookup(SysVarConstantLookup lookup)
{
    foundation_test::Overrides().scriptConstant.store(lookup);
}

inline void SetCommandRunner(CommandRunner runner)
{
    foundation_test::Overrides().runCommand.store(runner);
}

// Base-type sizes: the tests that load a core plug-in answer with the
// core's, as the program does.
inline void SetTypedValueTypeAnswer(TypedValueTypeAnswer answer)
{
    foundation_test::Overrides().typedValueType.store(answer);
}

// Taken by value and moved into place, so captured state is handed over rather than copied again.
// An empty function takes the override back.
inline void SetRegisterNameLookup(std::function<bool(const QString& name)> lookup)
{
    auto& o = foundation_test::Overrides();
    std::lock_guard<std::mutex> lock(o.functionsMutex);
    o.isRegisterName = std::move(lookup);
}

inline void SetMnemonicFieldWidthSource(std::function<int()> width)
{
    auto& o = foundation_test::Overrides();
    std::lock_guard<std::mutex> lock(o.functionsMutex);
    o.mnemonicFieldWidth = std::move(width);
}

// The three stores are separate steps, not one. A thread that asks for source text meanwhile could
// get the new path with the old offset, so set the hooks before such threads run.
inline void SetSrcLocTextHooks(const SrcLocTextHooks& hooks)
{
    auto& o = foundation_test::Overrides();
    o.sourceFilePath.store(hooks.filePath);
    o.sourceFileText.store(hooks.fileText);
    o.sourceTextOffset.store(hooks.textOffset);
}

// Assigned under the same mutex that Finder() takes, so a question sees either the old set of
// three functions or the new one, never a mixture.
inline void SetFileFinderServices(const FileFinderServices& services)
{
    auto& o = foundation_test::Overrides();
    std::lock_guard<std::mutex> lock(o.functionsMutex);
    o.finder = services;
}
