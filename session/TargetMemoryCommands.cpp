// The target memory commands that project scripts use: reads of 8 to 64
// bits and of a block, answered before the handler returns, and writes of 8
// to 64 bits, queued as device jobs.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "foundation/NumberParse.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"

namespace {

// The numbers are not in order of width: both groups run from 64 bits down to 8, writes first.
enum : int {
    ID_WRITE_U64 = 205,
    ID_WRITE_U32 = 206,
    ID_WRITE_U16 = 207,
    ID_WRITE_U8 = 208,
    ID_READ_U64 = 209,
    ID_READ_U32 = 210,
    ID_READ_U16 = 211,
    ID_READ_U8 = 212,
    ID_READ_MEMORY = 213,
};

// Reads larger than this are refused rather than allocated.
constexpr U32 kMaxReadMemorySize = 16u * 1024 * 1024;

// Addresses follow C rules here as well, so a hexadecimal address needs its 0x prefix, unlike in
// the block commands.
bool Number(const QString& text, U64* value)
{
    bool ok = false;
    *value = ToUInt64CRules(text.trimmed(), &ok);
    return ok;
}

// Builds the value from its least significant byte up. For the bytes 12 34 in big-endian order, i
// = 0 takes bytes[1] = 0x34 and i = 1 adds 0x12 << 8, giving 0x1234; in little-endian order the
// same bytes give 0x3412. Each byte is widened to U64 before the shift, because shifts of up to 56
// bits would not fit an int. The size must not exceed 8.
U64 FromTargetOrder(const U8* bytes, unsigned size, bool bigEndian)
{
    U64 value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= U64(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return value;
}

// The inverse of FromTargetOrder. Bits above the size are dropped: 0x12345678 with size 2 in
// big-endian order stores 0x78 in bytes[1] and 0x56 in bytes[0].
void ToTargetOrder(U64 value, unsigned size, bool bigEndian, U8* bytes)
{
    for (unsigned i = 0; i < size; ++i)
        bytes[bigEndian ? size - 1 - i : i] = U8(value >> (8 * i));
}

// A quiet read (the plug-in classes') is not echoed.
bool Quiet(const QStringList& arguments, int index)
{
    // The size is tested first, so leaving out the flag means a read that is echoed, not an access
    // past the end of the list.
    return arguments.size() > index
        && arguments[index].trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Too few or too many arguments are refused, as every command does.
bool Arguments(int id, int least, int most, QStringList* arguments)
{
    *arguments = GetCommandArguments(id);
    // Both bounds are inclusive. The error is already set when this returns false, so callers
    // simply return.
    if (arguments->size() < least || arguments->size() > most) {
        SetCommandError(id, DiagText(31), QString());
        return false;
    }
    return true;
}

} // namespace

// Shared by the four read commands. The size is 1, 2, 4 or 8 and must stay within the 8-byte
// buffers below.
void CSessionHandlers::ReadValueCommand(int id, unsigned size)
{
    CDevice* device = CDevice::Current();
    QStringList args;
    U64 address = 0;
    if (!device) {
        SetCommandError(id, DiagText(26), QString());
        return;
    }
    // The address, and the quiet flag of the plug-ins' reads.
    if (!Arguments(id, 1, 2, &args))
        return;
    if (!Number(args[0], &address)) {
        SetCommandError(id, DiagText(32), args[0]);
        return;
    }
    U8 bytes[8] = {};
    U8 status[8] = {};
    // The call returns the number of bytes read, so anything but the full size, a partial read
    // included, is an error and no value is reported.
    if (device->ReadMemDirect(address, nullptr, size, 0, 0, device->GetDefaultMemAccessFlags(), bytes, status)
        != int(size)) {
        SetCommandError(id, QStringLiteral("Could not read target memory"), args[0]);
        return;
    }
    // The value is not sign-extended: a byte 0xFF gives 255. Only a 64-bit read with its top bit
    // set comes out negative, as all ones gives -1.
    SetCommandResult(id, I64(FromTargetOrder(bytes, size, device->GetDataEndian() == 1)));
    // With its stored arguments cleared, the command is left out of the echo. The result is set by
    // then, and args is a separate list.
    if (Quiet(args, 1))
        ClearCommandArguments(id);
}

// Shared by the four write commands; a value too wide for the size is cut to its low bytes by
// ToTargetOrder.
void CSessionHandlers::WriteValueCommand(int id, unsigned size)
{
    CDevice* device = CDevice::Current();
    QStringList args;
    U64 address = 0;
    U64 value = 0;
    if (!device) {
        SetCommandError(id, DiagText(26), QString());
        return;
    }
    if (!Arguments(id, 2, 2, &args))
        return;
    if (!Number(args[0], &address) || !Number(args[1], &value)) {
        SetCommandError(id, DiagText(32), args.join(QLatin1String(", ")));
        return;
    }
    U8 bytes[8] = {};
    ToTargetOrder(value, size, device->GetDataEndian() == 1, bytes);
    // Zero means that the job was accepted. The handler does not wait for it, so the result 0
    // below does not say that the memory has changed yet.
    if (device->WriteMemAsync(address, size, bytes, 0, 0, device->GetDefaultMemAccessFlags(), nullptr) != 0) {
        SetCommandError(id, QStringLiteral("Could not write target memory"), args[0]);
        return;
    }
    SetCommandResult(id, 0);
}

// The byte count given here must match the width in the id, as it alone decides how much memory is
// accessed.
void CSessionHandlers::OnActionTargetReadU8Triggered() { ReadValueCommand(ID_READ_U8, 1); }
void CSessionHandlers::OnActionTargetReadU16Triggered() { ReadValueCommand(ID_READ_U16, 2); }
void CSessionHandlers::OnActionTargetReadU32Triggered() { ReadValueCommand(ID_READ_U32, 4); }
void CSessionHandlers::OnActionTargetReadU64Triggered() { ReadValueCommand(ID_READ_U64, 8); }
void CSessionHandlers::OnActionTargetWriteU8Triggered() { WriteValueCommand(ID_WRITE_U8, 1); }
void CSessionHandlers::OnActionTargetWriteU16Triggered() { WriteValueCommand(ID_WRITE_U16, 2); }
void CSessionHandlers::OnActionTargetWriteU32Triggered() { WriteValueCommand(ID_WRITE_U32, 4); }
void CSessionHandlers::OnActionTargetWriteU64Triggered() { WriteValueCommand(ID_WRITE_U64, 8); }

// The bytes are handed over in the order they have in target memory, with no regard to endianness;
// a script that wants numbers has to assemble them itself. The data and the byte count are two
// separate results.
void CSessionHandlers::OnActionTargetReadMemoryTriggered()
{
    const int id = ID_READ_MEMORY;
    CDevice* device = CDevice::Current();
    QStringList args;
    U64 address = 0;
    U64 size = 0;
    if (!device) {
        SetCommandError(id, DiagText(26), QString());
        return;
    }
    if (!Arguments(id, 2, 3, &args))
        return;
    // An empty read is refused as a bad argument. The upper limit, 16777216 bytes, also makes the
    // casts of size to U32 and int below exact.
    if (!Number(args[0], &address) || !Number(args[1], &size) || size == 0 || size > kMaxReadMemorySize) {
        SetCommandError(id, DiagText(32), args.join(QLatin1String(", ")));
        return;
    }
    QByteArray data(qsizetype(size), '\0');
    if (device->ReadMemDirect(address, nullptr, U32(size), 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(data.data()), nullptr)
        != int(size)) {
        // An empty block is stored along with the error, so that bytes from an earlier read are
        // not taken for the answer to this one.
        SetCommandDataResult(id, QByteArray());
        SetCommandError(id, QStringLiteral("Could not read target memory"), args[0]);
        return;
    }
    SetCommandDataResult(id, data);
    SetCommandResult(id, I64(size));
    if (Quiet(args, 2))
        ClearCommandArguments(id);
}
