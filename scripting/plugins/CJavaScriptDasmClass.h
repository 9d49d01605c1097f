#pragma once
// The script class behind the disassembly support: the global array aInst
// that holds an instruction's bytes, the instruction patterns a script
// registers with Debug.enableOverrideInst, and the calls of the script's
// printInstAsm and getInstInfo with their results converted for the core
// support plug-in.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"
#include "scripting/engine/ESValue.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

class CJavaScriptDasmClass : public ESClass {
public:
    static constexpr U32 kMaxPatternLength = 128;

    CJavaScriptDasmClass() : ESClass("Disassembly") {}
    ESObject* CreateObject(ESContext* cx) override;

    // 0 when the script returned an INST_INFO object, else -1.
    int GetInstInfo(ESContext* cx, U64 address, U32 size, U32 mode, bool onlyOverridden, INST_INFO* info);
    // 0 when the script returned a text, else -1.
    int PrintInstAsm(ESContext* cx, U64 address, U32 size, U32 mode, bool onlyOverridden, char* buffer,
                     int bufferSize);
    // Debug.enableOverrideInst(values, masks): the number 0, or -1.
    ESValue EnableOverride(ESContext* cx, int argc, ESValue* args);
    // Whether the bytes match a registered pattern.
    bool MatchesPattern(const QByteArray& bytes) const;
    int PatternCount() const { return int(m_patterns.size()); }

private:
    struct Pattern {
        U32 length = 0;
        std::array<U8, kMaxPatternLength> values{};
        std::array<U8, kMaxPatternLength> masks{};
    };
    // The script function's call, -1 without one; the result in *value.
    int PrepareAndCall(ESContext* cx, int function, U64 address, U32 size, U32 mode, bool onlyOverridden,
                       ESValue* value, int* status);
    U32 ArrayBytes(ESContext* cx, ESObject* array, U8* out);

    std::vector<std::unique_ptr<Pattern>> m_patterns;
    U32 m_largestLength = 0;
};
