#include "foundation/SrcLoc.h"

#include "foundation/HookRegistry.h"

#include <atomic>

namespace {

// Installed once by the source views; read from any thread.
std::atomic<QString (*)(const CSrcLoc&)> g_filePath{nullptr};
std::atomic<const QString* (*)(const CSrcLoc&, bool)> g_fileText{nullptr};
std::atomic<int (*)(const CSrcLoc&)> g_textOffset{nullptr};

[[maybe_unused]] const bool kSrcLocRegistered = RegisterHook("SetSrcLocTextHooks", [] { return g_filePath.load() != nullptr; });
} // namespace

void SetSrcLocTextHooks(const SrcLocTextHooks& hooks)
{
    g_filePath = hooks.filePath;
    g_fileText = hooks.fileText;
    g_textOffset = hooks.textOffset;
}

QString CSrcLoc::GetFilePath() const
{
    auto hook = g_filePath.load();
    return hook ? hook(*this) : QString();
}

const QString& CSrcLoc::GetFileText(bool openFile) const
{
    static const QString empty;
    auto hook = g_fileText.load();
    const QString* text = hook ? hook(*this, openFile) : nullptr;
    return text ? *text : empty;
}

int CSrcLoc::GetTextOffset() const
{
    auto hook = g_textOffset.load();
    return hook ? hook(*this) : -1;
}
