/*
 * Serves script calls that read target memory or print to the console. CreateObject ties each
 * script method name to an id, and Call switches on that id. Answers travel back through args[0],
 * over the first argument, so arguments must be read before the answer is stored, and the caller
 * must supply that slot even when argc is 0. Block reads go through ReadBlock, which bounds their
 * size, and peekBytes hands out one array that its next call refills.
 */
#include "scripting/plugins/CJavaScriptTargetInterfaceClass.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptCommandFunctions.h"
#include "scripting/engine/ESContext.h"
#include "scripting/plugins/ScriptObjectSupport.h"
#include "target/CoreModule.h"

#include <QByteArray>

#include <new>

namespace {

enum : int32_t {
    TARGET_PEEKWORD = 3000,
    TARGET_PEEKBYTES = 3001,
    TARGET_FINDBYTE = 3002,
    TARGET_FINDNOTBYTE = 3003,
    TARGET_MESSAGE = 3004,
};

// Block reads of more than this are refused rather than attempted: no RTOS
// structure is that large, and the size comes from the script.
constexpr U64 kMaxBlockRead = 16u * 1024 * 1024;

// Checks the kind without converting, so a string such as "16" is refused, as is a surplus
// argument.
bool AllNumbers(int argc, const ESValue* args, int wanted)
{
    if (argc != wanted)
        return false;
    for (int i = 0; i < argc; ++i) {
        if (args[i].kind != ES_NUMBER)
            return false;
    }
    return true;
}

void ReportNonNumeric(ESContext* cx)
{
    ReportScriptArgumentError(cx, QStringLiteral("invalid function argument(s). All arguments must have numeric type"));
}

// The whole block, or an empty array when it cannot be read.
bool ReadBlock(U64 address, U64 size, QByteArray& bytes, ESContext* cx)
{
    // Tested before the allocation and before the size is narrowed to unsigned; 16777217 is
    // already refused.
    if (size > kMaxBlockRead) {
        ReportScriptArgumentError(cx, QStringLiteral("out of memory"));
        return false;
    }
    try {
        bytes = QByteArray(qsizetype(size), '\0');
    } catch (const std::bad_alloc&) {
        ReportScriptArgumentError(cx, QStringLiteral("out of memory"));
        return false;
    }
    const int read = TargetReadMemory(address, unsigned(size), reinterpret_cast<unsigned char*>(bytes.data()), true);
    // A short read counts as failure but leaves bytes at full length. FindByte relies on that to
    // tell a failed read from a refused size, which was already reported and left bytes empty.
    return read >= 0 && U64(read) == size;
}

ESValue PeekWord(ESContext* cx, int argc, const ESValue* args)
{
    if (!AllNumbers(argc, args, 1)) {
        ReportInvalidArgumentType(cx, 0, argc > 0 ? args[0] : ESValue());
        return ESValue::Number(0);
    }
    const U64 address = cx->ToUint64(args[0]);
    const U32 pointer = Core::GetPointerSize(address);
    // Widths other than 1, 2 and 8 become 4, so the read has a usable width whatever pointer size
    // is answered.
    const unsigned width = pointer == 1 || pointer == 2 || pointer == 8 ? pointer : 4;
    const U64 value = U64(TargetReadValue(address, width, true));
    // Clears bits above the width: width 2 gives (1 << 16) - 1 = 0xFFFF. Width 8 is handled apart
    // because shifting a 64-bit value by 64 is undefined.
    const U64 mask = width == 8 ? ~U64(0) : (U64(1) << (8 * width)) - 1;
    return ESValue::Number(double(value & mask));
}

ESValue FindByte(ESContext* cx, int argc, const ESValue* args, bool equal)
{
    if (!AllNumbers(argc, args, 3)) {
        ReportNonNumeric(cx);
        return ESValue::Number(0);
    }
    const U64 address = cx->ToUint64(args[0]);
    const U64 size = cx->ToUint64(args[1]);
    // Only the low byte counts, so 0x1FF searches for 0xFF. The char type matches the elements of
    // QByteArray, keeping the comparison right where char is signed.
    const auto wanted = char(cx->ToUint64(args[2]) & 0xFF);
    if (size == 0) {
        ReportScriptArgumentError(cx, QStringLiteral("expected a positive function argument at position 1"));
        return ESValue::Number(0);
    }
    QByteArray bytes;
    if (!ReadBlock(address, size, bytes, cx)) {
        if (U64(bytes.size()) == size)
            ReportScriptArgumentError(cx, QStringLiteral("target memory readout failed"));
        return ESValue::Number(0);
    }
    // The answer is an offset from address. For bytes 00 00 05, findNotByte with 0 passes over two
    // equal bytes and returns 2.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if ((bytes[i] == wanted) == equal)
            return ESValue::Number(double(i));
    }
    return ESValue::Number(0);
}

} // namespace

ESObject* CJavaScriptTargetInterfaceClass::CreateObject(ESContext* cx)
{
    ESObject* object = InstallScriptObject(cx, this, "TargetInterface",
                                           {{"peekWord", TARGET_PEEKWORD, 0},
                                            {"peekBytes", TARGET_PEEKBYTES, 0},
                                            {"findByte", TARGET_FINDBYTE, 0},
                                            {"findNotByte", TARGET_FINDNOTBYTE, 0},
                                            {"message", TARGET_MESSAGE, 0}});
    m_peekBytes = cx->NewObject(cx->arrayPrototype, cx->arrayClass);
    cx->hostRoots.push_back(m_peekBytes); // filled by every peekBytes call
    cx->global->cls->Put(cx, cx->global, ESInternName(QStringLiteral("PeekBytesData")),
                         ESValue::Object(m_peekBytes));
    return object;
}

void CJavaScriptTargetInterfaceClass::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    switch (function->methodId) {
    case TARGET_PEEKWORD:
        args[0] = PeekWord(cx, argc, args);
        return;
    case TARGET_PEEKBYTES: {
        if (!AllNumbers(argc, args, 2)) {
            ReportNonNumeric(cx);
            args[0] = ESValue::Undefined();
            return;
        }
        const U64 address = cx->ToUint64(args[0]);
        const U64 size = cx->ToUint64(args[1]);
        // Set once both arguments are read, so every early exit below answers undefined.
        args[0] = ESValue::Undefined();
        if (size == 0) {
            ReportScriptArgumentError(cx, QStringLiteral("invalid function argument(s). Positive size expected."));
            return;
        }
        QByteArray bytes;
        if (!ReadBlock(address, size, bytes, cx) || !m_peekBytes)
            return;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            cx->NativeLoopStep();
            // Going through U8 keeps bytes at 0 to 255; a signed char would turn 0xFF into -1.
            cx->SetIndexedProperty(m_peekBytes, i, ESValue::Number(U8(bytes[i])));
        }
        // The array is reused, so its length must follow this call: after 8 bytes, a read of 4
        // would otherwise still show 8.
        m_peekBytes->cls->Put(cx, m_peekBytes, ESNames().length, ESValue::Number(double(size)));
        args[0] = ESValue::Object(m_peekBytes);
        return;
    }
    case TARGET_FINDBYTE:
    case TARGET_FINDNOTBYTE:
        args[0] = FindByte(cx, argc, args, function->methodId == TARGET_FINDBYTE);
        return;
    case TARGET_MESSAGE:
        if (argc != 1 || !args[0].IsString()) {
            ReportInvalidArgumentType(cx, 0, argc > 0 ? args[0] : ESValue());
            args[0] = ESValue::Number(0);
            return;
        }
        ExecuteCommand(CommandId::UtilLog, args[0].StringText());
        return;
    default:
        ReportMethodNotImplemented(cx, function);
        return;
    }
}
