/*
 * Lets a script take part in disassembly: an instruction's bytes go into the global array aInst,
 * the script's printInstAsm or getInstInfo is called, and its answer becomes a text buffer or an
 * INST_INFO. Both entry points run through PrepareAndCall, which reads the bytes, applies the
 * pattern filter, fills the array and has the manager evaluate the call. The patterns come from
 * EnableOverride and decide the outcome when the caller asks for overridden instructions alone. A
 * result of -1 means that the script gave no usable answer.
 */
#include "scripting/plugins/CJavaScriptDasmClass.h"

#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "scripting/engine/ESContext.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "target/CorePluginHost.h"

#include <algorithm>
#include <cstring>

namespace {

// Longer byte counts than any instruction set has are no instruction.
constexpr U32 kMaxInstructionBytes = 256;

// An empty array stands for every failure: a size of zero or above the bound, a core plug-in that
// is not loaded, or a failed read.
QByteArray InstructionBytes(U64 address, U32 size)
{
    if (size == 0 || size > kMaxInstructionBytes || !IsCorePluginLoaded())
        return QByteArray();
    QByteArray bytes(int(size), '\0');
    if (CoreHostReadMem(address, size, reinterpret_cast<uint8_t*>(bytes.data())) != 0)
        return QByteArray();
    return bytes;
}

void ReportDasmError(ESContext* cx, const QString& text)
{
    CJavaScriptManager::Instance()->ReportError(cx, text);
}

} // namespace

ESObject* CJavaScriptDasmClass::CreateObject(ESContext* cx)
{
    ESObject* array = cx->NewObject(cx->arrayPrototype, cx->arrayClass);
    cx->global->cls->Put(cx, cx->global, ESInternName(QStringLiteral("aInst")), ESValue::Object(array));
    return array;
}

// A pattern takes part when its length equals the byte count exactly. Bits whose mask is 0 are
// ignored: value 0x12 with mask 0xF0 matches the byte 0x1F, since both sides reduce to 0x10.
bool CJavaScriptDasmClass::MatchesPattern(const QByteArray& bytes) const
{
    if (m_largestLength == 0 || bytes.isEmpty())
        return false;
    for (const auto& p : m_patterns) {
        if (p->length != U32(bytes.size()))
            continue;
        bool match = true;
        for (U32 k = 0; k < p->length && match; ++k)
            match = (U8(bytes[int(k)]) & p->masks[k]) == (p->values[k] & p->masks[k]);
        if (match)
            return true;
    }
    return false;
}

int CJavaScriptDasmClass::PrepareAndCall(ESContext* cx, int function, U64 address, U32 size, U32 mode,
                                         bool onlyOverridden, ESValue* value, int* status)
{
    const QByteArray bytes = InstructionBytes(address, size);
    // Empty bytes match no pattern, so a failed read ends here in this mode. Without the filter
    // the script is still called and finds aInst.length 0.
    if (onlyOverridden && !MatchesPattern(bytes))
        return -1;
    CJavaScriptManager* host = CJavaScriptManager::Instance();
    if (ESObject* inst = host->GetDasmInstObject(CJavaScriptManager::DASM_SCRIPT)) {
        for (int i = 0; i < bytes.size(); ++i)
            inst->cls->Put(cx, inst, ESIndexName(i), ESValue::Number(U8(bytes[i])));
        // The same array serves call after call, so its length must be set each time: a 2-byte
        // instruction after a 4-byte one has to show 2.
        inst->cls->Put(cx, inst, ESNames().length, ESValue::Number(bytes.size()));
    }
    // These texts become script source, and aInst is passed as a name. The manager refuses
    // argument texts outside its accepted forms, so a new argument must fit them.
    const QStringList args{FormatHexValue(address, 0, true, false, false), QStringLiteral("aInst"),
                           QString::number(mode)};
    ESEvalResult r;
    const int call = host->EvaluateCall(CJavaScriptManager::DASM_SCRIPT, function, args, &r);
    *status = r.status;
    *value = r.value;
    // A timeout is sorted out before the status is looked at, because the value left by a stopped
    // script is no answer.
    if (call == CJavaScriptManager::CALL_TIMED_OUT)
        return -1;
    // A throw counts as a completed call, so that the caller can log which script function raised
    // it.
    if (call != 0 && r.status != ES_THROW)
        return -1;
    return 0;
}

int CJavaScriptDasmClass::GetInstInfo(ESContext* cx, U64 address, U32 size, U32 mode, bool onlyOverridden,
                                      INST_INFO* info)
{
    ESValue value;
    int status = ES_NORMAL;
    if (PrepareAndCall(cx, PSF_DASM_GETINSTINFO, address, size, mode, onlyOverridden, &value, &status) != 0)
        return -1;
    if (status == ES_THROW) {
        WriteLogError(QStringLiteral("script error: exception while executing function getInstInfo"));
        return -1;
    }
    // Undefined is how the script declines an instruction, so nothing is logged.
    if (value.kind == ES_UNDEFINED)
        return -1;
    ESObject* object = value.ObjectOf();
    if (!object) {
        WriteLogError(QStringLiteral("script error: function getInstInfo must return object INST_INFO or undefined"));
        return -1;
    }
    const auto read = [&](const char* name) {
        return object->cls->Get(cx, object, ESInternName(QLatin1String(name)));
    };
    // The fields are collected in a local record because converting a property may run script code
    // and throw; *info then keeps its old content.
    INST_INFO record{};
    record.AccessAddr = int64_t(cx->ToUint64(read("AccessAddr")));
    record.Mode = uint32_t(cx->ToUint64(read("Mode")));
    record.Size = uint32_t(cx->ToUint64(read("Size")));
    // The low 32 bits are read as signed, so 0xFFFFFFF8 becomes -8.
    record.StackAdjust = int32_t(uint32_t(cx->ToUint64(read("StackAdjust"))));
    record.Flags = cx->ToUint32(read("Flags"));
    *info = record;
    return 0;
}

int CJavaScriptDasmClass::PrintInstAsm(ESContext* cx, U64 address, U32 size, U32 mode, bool onlyOverridden,
                                       char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return -1;
    ESValue value;
    int status = ES_NORMAL;
    if (PrepareAndCall(cx, PSF_DASM_PRINTINSTASM, address, size, mode, onlyOverridden, &value, &status) != 0)
        return -1;
    if (status == ES_THROW) {
        WriteLogError(QStringLiteral("script error: exception while executing function printInstAsm"));
        return -1;
    }
    if (value.kind == ES_UNDEFINED)
        return -1;
    if (value.kind != ES_NAME) {
        WriteLogError(QStringLiteral("script error: function printInstAsm must return a string or undefined"));
        return -1;
    }
    const QByteArray text = value.StringText().toLatin1();
    // One byte is kept for the terminating zero: a buffer of 8 takes at most 7 characters, and
    // longer text is cut.
    const int length = std::min(int(text.size()), bufferSize - 1);
    std::memcpy(buffer, text.constData(), size_t(length));
    buffer[length] = '\0';
    return 0;
}

// The count is capped at kMaxPatternLength, the size that out must have. Elements keep their low
// byte, so 0x1FF is stored as 0xFF.
U32 CJavaScriptDasmClass::ArrayBytes(ESContext* cx, ESObject* array, U8* out)
{
    const U32 count = std::min(cx->ToUint32(array->cls->Get(cx, array, ESNames().length)), kMaxPatternLength);
    for (U32 i = 0; i < count; ++i)
        out[i] = U8(cx->ToInt32(array->cls->Get(cx, array, ESIndexName(i))));
    return count;
}

ESValue CJavaScriptDasmClass::EnableOverride(ESContext* cx, int argc, ESValue* args)
{
    if (argc != 2) {
        ReportDasmError(cx, QStringLiteral("invalid number of function arguments"));
        return ESValue::Number(-1);
    }
    ESObject* values = args[0].ObjectOf();
    if (!values || values->cls != cx->arrayClass) {
        ReportDasmError(cx, QStringLiteral("function argument 2 has invalid type"));
        return ESValue::Number(-1);
    }
    ESObject* masks = args[1].ObjectOf();
    if (!masks || masks->cls != cx->arrayClass) {
        ReportDasmError(cx, QStringLiteral("function argument 3 has invalid type"));
        return ESValue::Number(-1);
    }
    // The entry joins the list after both arrays have passed the checks, so a refused call leaves
    // the registered patterns unchanged.
    auto entry = std::make_unique<Pattern>();
    const U32 valueCount = ArrayBytes(cx, values, entry->values.data());
    const U32 maskCount = ArrayBytes(cx, masks, entry->masks.data());
    if (valueCount != maskCount || valueCount == 0) {
        ReportDasmError(cx, QStringLiteral("function argument 2 must have same length as function argument 3"));
        return ESValue::Number(-1);
    }
    entry->length = valueCount;
    m_largestLength = std::max(m_largestLength, valueCount);
    m_patterns.push_back(std::move(entry));
    return ESValue::Number(0);
}
