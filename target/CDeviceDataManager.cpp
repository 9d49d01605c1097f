// The data manager's singleton, its listener slots and the pending requests:
// what arrives from the device is stored in the caches, then the waiting
// requests of that kind are served from there.
#include "target/CDeviceDataManager.h"

#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/MemoryImage.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/RegisterCache.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CoreModuleServices.h"
#include "target/DeviceJob.h"
#include "target/JobTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using namespace DataManagerDetail;

namespace {

// Created on the first call of Instance() and set back to null by the destructor. ListenerGone and
// ReadDiscarded test it directly, so neither of them brings a manager into being.
CDeviceDataManager* s_instance = nullptr;

// Whether bytes lie past the connected target's address space (a pointer
// read from a corrupt stack plus an offset, say). No job could ever answer
// such a read: it fails at once instead of leaving its listener waiting.
bool OutsideTargetAddressSpace(U64 address, U64 count)
{
    const CDevice* device = CDevice::Current();
    const U32 bytes = device ? device->GetTargetAddressSize() : 0;
    // A size of 0 (no device, or none reported) leaves nothing to check against. With 8 bytes
    // every U64 is a possible address, and the shift below would be by 64 bits, which is
    // undefined.
    if (bytes == 0 || bytes >= 8)
        return false;
    const U64 limit = U64(1) << (8 * bytes);
    // Compared against the room left instead of adding address and count, which could wrap. With
    // 4-byte addresses the limit is 0x100000000: 4 bytes at 0xFFFFFFFC just fit (4 > 4 is false),
    // 5 bytes do not.
    return address >= limit || count > limit - address;
}

// One piece outside is enough to refuse the whole location. Register and constant pieces are not
// judged, and a piece without a size of its own is taken to span the full size asked for.
bool LocationOutsideTargetAddressSpace(const ELF_SYM_LOC& location, U32 size)
{
    for (U32 i = 0; i < location.count && i < 2; ++i) {
        const ELF_SYM_LOC_PIECE& piece = location.pieces[i];
        if (ELF_IsLocInMemory(piece) && OutsideTargetAddressSpace(piece.address, piece.size ? piece.size : size))
            return true;
    }
    return false;
}


// Appends the raw bytes of the value in host order, so the static type of the argument decides the
// width in the key. Changing a type here shifts the offsets the parsing functions read from.
template <typename T>
void Append(QByteArray& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), int(sizeof value));
}

// Copied with memcpy because the offsets in a key are not aligned for T. The key length is not
// checked here: callers compare it with the expected size first.
template <typename T>
T Take(const QByteArray& key, int offset)
{
    T value{};
    std::memcpy(&value, key.constData() + offset, sizeof value);
    return value;
}

// Layout: 8 bytes address, 4 bytes count, then the zone name up to the end of the key. The zone
// needs no length because it comes last.
QByteArray MemKey(U64 address, U32 count, const QByteArray& zone)
{
    QByteArray key;
    Append(key, address);
    Append(key, count);
    key.append(zone);
    return key;
}

// The fixed part of a memory key, 8 + 4 bytes. A key of exactly this length has an empty zone.
constexpr int kMemKeyBytes = 12;

// The design keys a register request with a one-byte count; longer lists
// take a four-byte count, which the key length tells apart (1 + 4n is never
// a multiple of 4).
QByteArray RegsKey(U32 count, const U32* indexes)
{
    QByteArray key;
    if (count <= 255)
        Append(key, U8(count));
    else
        Append(key, count);
    // Three registers give 1 + 12 = 13 bytes, and 13 % 4 is 1; 256 registers give 4 + 1024 = 1028
    // bytes, and 1028 % 4 is 0. ParseRegsKey picks the form of the count by this remainder.
    key.append(reinterpret_cast<const char*>(indexes), int(count * 4));
    return key;
}

bool ParseRegsKey(const QByteArray& key, std::vector<U32>& indexes)
{
    const int size = int(key.size());
    U32 count = 0;
    int offset = 0;
    if (size % 4 == 1) {
        count = Take<U8>(key, 0);
        offset = 1;
    } else if (size >= 4 && size % 4 == 0) {
        count = Take<U32>(key, 0);
        offset = 4;
    } else {
        return false;
    }
    // The length must match the count exactly, which also keeps the copy below within the key. The
    // sum is done in 64 bits so that a large count cannot wrap into a matching length.
    if (U64(size) != U64(offset) + U64(count) * 4)
        return false;
    indexes.resize(count);
    if (count)
        std::memcpy(indexes.data(), key.constData() + offset, size_t(count) * 4);
    return true;
}

// A location in the key field by field, so that padding never takes part
// in the comparison of two requests.
void AppendPiece(QByteArray& key, const ELF_SYM_LOC_PIECE& p)
{
    // Order and widths here, the offsets in TakePiece and the sum in kPieceKeyBytes describe one
    // layout and have to change together.
    Append(key, p.kind);
    Append(key, p.address);
    Append(key, p.size);
    Append(key, p.reg);
    Append(key, p.offset);
    key.append(reinterpret_cast<const char*>(p.value), 8);
    Append(key, p.innerKind);
    Append(key, p.innerAddress);
    Append(key, p.innerReg);
    Append(key, p.innerOffset);
}

// The sum is 68 bytes for a piece. A location then takes 4 + 2 * 68 = 140 bytes, and a symbol key
// 4 + 140 = 144 bytes before its zone.
constexpr int kPieceKeyBytes = 4 + 8 + 8 + 4 + 8 + 8 + 4 + 8 + 8 + 8;
constexpr int kLocKeyBytes = 4 + 2 * kPieceKeyBytes;
constexpr int kSymKeyBytes = 4 + kLocKeyBytes;

// Returns the offset just behind the piece, so that a second call continues with the next one. The
// caller has made sure that the key is long enough.
int TakePiece(const QByteArray& key, int offset, ELF_SYM_LOC_PIECE& p)
{
    p.kind = Take<U32>(key, offset);
    p.address = Take<U64>(key, offset + 4);
    p.size = Take<U64>(key, offset + 12);
    p.reg = Take<U32>(key, offset + 20);
    p.offset = Take<I64>(key, offset + 24);
    std::memcpy(p.value, key.constData() + offset + 32, 8);
    p.innerKind = Take<U32>(key, offset + 40);
    p.innerAddress = Take<U64>(key, offset + 44);
    p.innerReg = Take<U64>(key, offset + 52);
    p.innerOffset = Take<I64>(key, offset + 60);
    return offset + kPieceKeyBytes;
}

// Both pieces are written even when the location has only one. That keeps the part before the zone
// at a fixed length, so the zone can be taken as the remainder.
QByteArray SymKey(U32 size, const ELF_SYM_LOC& location, const QByteArray& zone)
{
    QByteArray key;
    Append(key, size);
    Append(key, location.count);
    AppendPiece(key, location.pieces[0]);
    AppendPiece(key, location.pieces[1]);
    key.append(zone);
    return key;
}

bool ParseSymKey(const QByteArray& key, U32& size, ELF_SYM_LOC& location, QByteArray& zone)
{
    if (key.size() < kSymKeyBytes)
        return false;
    size = Take<U32>(key, 0);
    location.count = Take<U32>(key, 4);
    int offset = TakePiece(key, 8, location.pieces[0]);
    offset = TakePiece(key, offset, location.pieces[1]);
    zone = key.mid(offset);
    return true;
}

} // namespace

// ---------------------------------------------------------------- helpers

namespace DataManagerDetail {

// A zone given by name is returned unchanged; only a null or empty one is put to the device.
// Without a device the result is empty.
QByteArray ResolveZone(const char* zone)
{
    if (zone && zone[0])
        return QByteArray(zone);
    const CDevice* device = CDevice::Current();
    if (!device)
        return {};
    // The device answers in a buffer of this thread: copied at once.
    const char* resolved = device->ResolveMemZone(zone);
    return resolved ? QByteArray(resolved) : QByteArray();
}

bool IsConnected()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

bool IsRunning()
{
    const CDevice* device = CDevice::Current();
    // Without a connection the target counts as not running, so a caller that only tests
    // IsRunning() goes on while disconnected.
    return device && device->IsConnected() && !device->IsTargetHaltedCopy();
}

bool IsHalted()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsTargetHaltedCopy();
}

bool IsTargetBigEndian()
{
    const CDevice* device = CDevice::Current();
    return device && device->GetDataEndian() == 1;
}

bool IsProgramBigEndian()
{
    const int programOrder = GetProgramEndianness();
    // A program order of 2 is no decision, and the code byte order of the core is used instead.
    // Any other value settles it, with 1 meaning big endian.
    if (programOrder != 2)
        return programOrder == 1;
    return Core::GetCodeByteOrder() == CORE_BIG_ENDIAN;
}

U32 SelectedFrame()
{
    return CoreServices().SelectedFrame();
}

// Callers need to test only for -1: it stands for a missing plugin function as well as for any
// negative answer of the function.
int MapRegister(U32 reg)
{
    const CorePluginGetProbeRegIndexFn map = Core::GetPluginApi().GetProbeRegIndex;
    if (!map)
        return -1;
    const int index = map(reg);
    return index < 0 ? -1 : index;
}

I8 AccessWidth()
{
    return I8(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH)));
}

U32 CoreRegisterCount()
{
    const U32 core = Core::IsInitialized() ? Core::GetStaticInfo().RegCount : 0;
    // The core's count is 0 until it is initialized, so the register cache's own count serves as
    // the lower bound. The result caps the register lists that are turned into read jobs.
    return std::max(core, RegCacheCount());
}

void Reverse(U8* bytes, U32 size)
{
    // Swaps the ends towards the middle, so sizes 0 and 1 change nothing and the middle byte of an
    // odd size stays in place.
    for (U32 i = 0; i < size / 2; ++i)
        std::swap(bytes[i], bytes[size - 1 - i]);
}

} // namespace DataManagerDetail

// -------------------------------------------------------------- singleton

CDeviceDataManager* CDeviceDataManager::Instance()
{
    if (!s_instance)
        s_instance = new CDeviceDataManager;
    return s_instance;
}

void CDeviceDataManager::DeleteInstance()
{
    // The destructor clears s_instance, so a later Instance() builds a new manager instead of
    // returning the deleted one. Deleting null does nothing.
    delete s_instance;
}

void CDeviceDataManager::ListenerGone(CDeviceEventListener* listener)
{
    // A listener that goes away must not stay in the list, or the next walk would call a dead
    // object. The manager is a listener too and is left out.
    if (s_instance && listener != s_instance)
        s_instance->DropRequestsOfListener(listener);
}

CDeviceDataManager::CDeviceDataManager()
{
    CDeviceEventListener::SetDataManagerListener(this);
}

CDeviceDataManager::~CDeviceDataManager()
{
    // Cleared first, so that ListenerGone and ReadDiscarded find no instance while the members are
    // being taken down.
    s_instance = nullptr;
    // The slot is emptied only if it still holds this object; another listener set there in the
    // meantime is kept.
    if (DataManagerListener() == this)
        SetDataManagerListener(nullptr);
    m_pending.clear();
    m_pendingIndex.clear();
}

bool CDeviceDataManager::IsSameMemZone(const char* a, const char* b)
{
    // Empty names are resolved through the device before the comparison. After that "Default"
    // counts as empty, so it matches a name that resolved to nothing.
    QByteArray first = ResolveZone(a);
    QByteArray second = ResolveZone(b);
    if (first == "Default")
        first.clear();
    if (second == "Default")
        second.clear();
    return first == second;
}

// ----------------------------------------------------------------- caches

void CDeviceDataManager::InvalidateCaches()
{
    // Drops the values only. Requests already waiting stay in the list and are served by later
    // data or asked for again.
    GetMemoryImageApi().InvalidateAll();
    RegCacheInvalidate();
}

void CDeviceDataManager::ResetCaches()
{
    InvalidateCaches();
    DropAllRequests();
}

void CDeviceDataManager::DropAllRequests()
{
    m_pendingIndex.clear();
    // A walk holds positions into m_pending, so nothing may be erased under it. The entries are
    // only emptied, and CloseHoles removes them when the walk has ended.
    if (m_walking) {
        for (Request& r : m_pending)
            r.listener = nullptr;
        return;
    }
    m_pending.clear();
}

// ------------------------------------------------------- pending requests

QByteArray CDeviceDataManager::RequestIdentity(const Request& request)
{
    // Kind and listener have a fixed width and the key comes last, so two different requests
    // cannot run together into the same bytes.
    QByteArray identity;
    identity.reserve(int(sizeof request.kind + sizeof request.listener) + request.key.size());
    Append(identity, request.kind);
    Append(identity, request.listener);
    identity.append(request.key);
    return identity;
}

void CDeviceDataManager::TakeOut(Request& request)
{
    if (!request.listener)
        return;
    // Has to come before the listener is cleared: the listener is part of the identity, and with
    // null in it the index entry would not be found. The emptied request remains as a hole until
    // CloseHoles.
    m_pendingIndex.remove(RequestIdentity(request));
    request.listener = nullptr;
}

void CDeviceDataManager::CloseHoles()
{
    if (!m_walking)
        std::erase_if(m_pending, [](const Request& r) { return !r.listener; });
}

void CDeviceDataManager::AddRequest(int kind, const QByteArray& key, CDeviceEventListener* listener)
{
    Request request{kind, key, listener};
    QByteArray identity = RequestIdentity(request);
    // The same listener asking twice for the same thing waits once and is called once. Different
    // listeners asking for the same data each keep a request of their own.
    if (m_pendingIndex.contains(identity))
        return;
    m_pendingIndex.insert(std::move(identity));
    m_pending.push_back(std::move(request));
}

bool CDeviceDataManager::RequestTouches(const Request& request, U64 address, U64 count)
{
    // A count of all ones stands for an unlimited range and touches every request; a count of 0
    // touches none.
    if (count == ~U64(0))
        return true;
    if (count == 0)
        return false;
    const auto overlaps = [&](U64 start, U64 length) {
        // Compares last bytes instead of end addresses, so a range ending at the top of the
        // address space does not wrap to 0. New data at 0x1000 with count 0x10 ends at 0x100F: a
        // request starting at 0x100F is touched, one starting at 0x1010 is not.
        return length != 0 && start <= address + (count - 1) && address <= start + (length - 1);
    };
    switch (request.kind) {
    case RK_MEM:
        return request.key.size() < kMemKeyBytes || overlaps(Take<U64>(request.key, 0), Take<U32>(request.key, 8));
    case RK_SYM_DATA: {
        U32 size = 0;
        ELF_SYM_LOC location;
        QByteArray zone;
        if (!ParseSymKey(request.key, size, location, zone))
            return true;
        // Passed over only when every piece is plain memory away from the range.
        for (U32 i = 0; i < location.count && i < 2; ++i) {
            const ELF_SYM_LOC_PIECE& piece = location.pieces[i];
            if (piece.kind != ELF_LOC_ADDR || overlaps(piece.address, piece.size ? piece.size : size))
                return true;
        }
        return location.count == 0;
    }
    default:
        // Register requests have no memory address, so a range can never rule them out.
        return true;
    }
}

void CDeviceDataManager::ProcessPendingRequests(int kind, U64 address, U64 count)
{
    // A listener's callback never starts a second walk through this list.
    if (m_walking) {
        // Only the kind is noted, not the range. The outer walk hands over to ServeMissedKinds
        // when it is done, which goes through that kind again.
        m_walkAgainKinds |= KindBit(kind);
        return;
    }
    m_walking = true;
    // Only the requests the new data can answer are served: a download's
    // read-back or an expansion leaves thousands waiting, one per read.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        Request& r = m_pending[i];
        if (!r.listener)
            continue;
        // The manager gets its data through its own slots, so a request in its own name is removed
        // without being served, whatever its kind.
        if (r.listener == this)
            TakeOut(r);
        else if (r.kind == kind && RequestTouches(r, address, count))
            candidates.push_back(i);
    }
    // Callbacks add requests at the end and drop others by emptying their
    // place, so the places stay valid.
    for (const size_t i : candidates) {
        // The callback of an earlier candidate may have dropped this one.
        if (!m_pending[i].listener)
            continue;
        // A copy, because a callback can add requests, and the growing vector would move its
        // elements away from under a reference.
        const Request request = m_pending[i];
        // Out of the list while it is served: a listener that asks for the
        // same again in its callback gets a request of its own.
        TakeOut(m_pending[i]);
        if (!CompleteRequest(request)) {
            // Not final, so nobody was called: it waits on in its place.
            m_pending[i].listener = request.listener;
            // TakeOut removed the identity, so it has to go back in, or the same request could be
            // added a second time.
            m_pendingIndex.insert(RequestIdentity(request));
        }
    }
    // Must be reset before the next two calls: CloseHoles does nothing while it is set, and the
    // loop in ServeMissedKinds would only note its kinds again without ever finishing.
    m_walking = false;
    CloseHoles();
    ServeMissedKinds();
}

void CDeviceDataManager::ServeMissedKinds()
{
    // Each walk started from the loop below ends by calling this method again. That inner call
    // returns at once, and the outer loop picks up whatever was noted meanwhile.
    if (m_servingMissed)
        return;
    m_servingMissed = true;
    while (m_walkAgainKinds != 0 || m_reissueKinds != 0) {
        // Both masks are emptied before serving, so kinds noted by callbacks in this round lead to
        // another one. A kind in both masks is only reissued: with memory and registers to walk
        // and memory to reissue, just the registers are left to walk.
        const U32 reissue = std::exchange(m_reissueKinds, 0);
        const U32 walk = std::exchange(m_walkAgainKinds, 0) & ~reissue;
        for (int kind : {RK_MEM, RK_REGS, RK_SYS_REG, RK_SYM_DATA}) {
            // A reissue serves what is final first, as a walk does.
            if (reissue & KindBit(kind))
                ReissueRequests(kind);
            else if (walk & KindBit(kind))
                ProcessPendingRequests(kind);
        }
    }
    m_servingMissed = false;
}

// Tries to answer the request from the caches, which call the listener themselves. True means the
// request is finished; false tells the walk to put it back in its place.
bool CDeviceDataManager::CompleteRequest(const Request& request)
{
    int result = -1;
    switch (request.kind) {
    case RK_MEM:
        if (request.key.size() >= kMemKeyBytes) {
            const QByteArray zone = request.key.mid(kMemKeyBytes);
            result = ReadMemFromCache(Take<U64>(request.key, 0), Take<U32>(request.key, 8), ZoneArg(zone),
                                      request.listener);
        }
        break;
    case RK_REGS: {
        std::vector<U32> indexes;
        if (ParseRegsKey(request.key, indexes))
            result = ReadRegsFromCache(U32(indexes.size()), indexes.data(), request.listener);
        break;
    }
    case RK_SYS_REG:
        result = ReadSysRegFromCache(request.key.constData(), request.listener);
        break;
    case RK_SYM_DATA: {
        U32 size = 0;
        ELF_SYM_LOC location;
        QByteArray zone;
        if (ParseSymKey(request.key, size, location, zone)) {
            // A request without any bytes has nothing to deliver and is finished without a call.
            if (size == 0)
                return true;
            U8 value[kMaxSymDataSize] = {};
            result = ReadSymDataCached(location, size, ZoneArg(zone), value, request.listener);
        }
        break;
    }
    default:
        break;
    }
    // Only 0 and 1 end a request here. The initial -1, kept when a key cannot be parsed, counts as
    // unanswered.
    if (result == 0 || result == 1)
        return true;
    // While connected an answer can still arrive, so the request waits on. Without a connection
    // none will, and it is let go.
    return !IsConnected();
}

// Takes the mark of a read under way off everything the request covered, so that the next reader
// asks for it afresh instead of waiting. System register requests have no such state to set back.
void CDeviceDataManager::CancelRequest(const Request& request)
{
    switch (request.kind) {
    case RK_MEM:
        if (request.key.size() >= kMemKeyBytes) {
            const QByteArray zone = request.key.mid(kMemKeyBytes);
            GetMemoryImageApi().SetStates(ZoneArg(zone), Take<U64>(request.key, 0), Take<U32>(request.key, 8),
                                          CS_NOT_CACHED);
        }
        break;
    case RK_REGS: {
        std::vector<U32> indexes;
        if (ParseRegsKey(request.key, indexes)) {
            for (U32 index : indexes)
                RegCacheSetState(index, CS_NOT_CACHED);
        }
        break;
    }
    case RK_SYM_DATA: {
        U32 size = 0;
        ELF_SYM_LOC location;
        QByteArray zone;
        if (ParseSymKey(request.key, size, location, zone))
            InvalidateLocation(location, size, ZoneArg(zone));
        break;
    }
    default:
        break;
    }
}

void CDeviceDataManager::DropRequestsOfListener(CDeviceEventListener* listener)
{
    if (!listener)
        return;
    // Copies are collected first because TakeOut clears the listener and CloseHoles erases the
    // entries. The caches are touched only once the list is in order again.
    std::vector<Request> dropped;
    for (Request& r : m_pending) {
        if (r.listener == listener) {
            dropped.push_back(r);
            TakeOut(r);
        }
    }
    CloseHoles();
    for (const Request& r : dropped)
        CancelRequest(r);
}

void CDeviceDataManager::DropSysRegRequests(const char* name)
{
    // A null name becomes an empty key, just as RequestSysReg stores it, so the two match.
    const QByteArray key(name ? name : "");
    for (Request& r : m_pending) {
        if (r.kind == RK_SYS_REG && r.key == key)
            TakeOut(r);
    }
    CloseHoles();
}

// --------------------------------------------------------------- requests

int CDeviceDataManager::RequestMem(CDeviceEventListener* listener, U64 address, U32 count, const char* zone,
                                   U32 chunk, I8 width, U32 flags)
{
    if (!listener || count == 0)
        return CS_FAILED;
    const QByteArray z = ResolveZone(zone);
    // Without a connection the cache alone answers. No request is added, since nothing would ever
    // arrive to serve it.
    if (!IsConnected())
        return ReadMemFromCache(address, count, ZoneArg(z), listener);
    if (OutsideTargetAddressSpace(address, count)) {
        // Answered at once, as bytes the cache knows to have failed are.
        std::unique_ptr<U8[]> data(new (std::nothrow) U8[count]);
        std::unique_ptr<U8[]> states(new (std::nothrow) U8[count]);
        // If either buffer could not be allocated, the listener is not called and learns of the
        // failure only from the return value.
        if (data && states) {
            std::memset(data.get(), 0, count);
            std::memset(states.get(), CS_FAILED, count);
            listener->OnDeviceReadMemDone(address, count, ZoneArg(z), data.get(), states.get());
        }
        return CS_FAILED;
    }
    int result;
    // Cached bytes may be out of date while the target runs, and MA_NO_CACHE asks for fresh ones.
    // Marking the range as not cached makes the whole of it be read again.
    if (IsRunning() || (flags & MA_NO_CACHE)) {
        GetMemoryImageApi().SetStates(ZoneArg(z), address, count, CS_NOT_CACHED);
        result = CS_NOT_CACHED;
    } else {
        result = ReadMemFromCache(address, count, ZoneArg(z), listener);
    }
    if (IsCacheResultFinal(result))
        return result;
    // Added before the read is asked for, so the answer finds the request waiting. If the result
    // is already pending, another read is bringing the bytes and no second one is started.
    AddRequest(RK_MEM, MemKey(address, count, z), listener);
    if (result == CS_NOT_CACHED) {
        RequestMissingMem(address, count, ZoneArg(z), chunk, width, flags);
        result = CS_PENDING;
    }
    return result;
}

int CDeviceDataManager::RequestRegs(CDeviceEventListener* listener, U32 count)
{
    // The list holds at most 999 entries.
    if (!listener || count == 0 || count >= kVisibleRegListSize)
        return CS_FAILED;
    if (!IsConnected())
        return ReadRegsFromCache(count, m_visibleRegs, listener);
    // Unlike memory, registers are not asked for while the target runs, so the call fails at once
    // instead of leaving a request behind.
    if (IsRunning())
        return CS_FAILED;
    const int result = ReadRegsFromCache(count, m_visibleRegs, listener);
    if (IsCacheResultFinal(result))
        return result;
    AddRequest(RK_REGS, RegsKey(count, m_visibleRegs), listener);
    if (result == CS_NOT_CACHED) {
        if (count <= CoreRegisterCount())
            RequestRegValues(count, m_visibleRegs);
        return CS_PENDING;
    }
    return result;
}

int CDeviceDataManager::RequestSysReg(CDeviceEventListener* listener, const char* name)
{
    if (!listener)
        return CS_FAILED;
    if (!IsConnected())
        return ReadSysRegFromCache(name, listener);
    if (IsRunning())
        return CS_FAILED;
    const int result = ReadSysRegFromCache(name, listener);
    if (IsCacheResultFinal(result))
        return result;
    AddRequest(RK_SYS_REG, QByteArray(name ? name : ""), listener);
    if (result == CS_NOT_CACHED) {
        if (CDevice* device = CDevice::Current())
            device->ReadSysRegAsync(name);
        return CS_PENDING;
    }
    return result;
}

int CDeviceDataManager::RequestSymData(CDeviceEventListener* listener, const ELF_SYM_LOC* location, U32 size,
                                       U32 flags, const char* zone)
{
    // The size limit protects the fixed buffer below, and the limit of two pieces is what a symbol
    // key can hold. Unresolved locations are refused because there is no place to read from yet.
    if (!listener || !location || size > kMaxSymDataSize || location->count == 0 || location->count > 2
        || !ELF_IsLocsResolved(*location))
        return CS_FAILED;
    const QByteArray z = ResolveZone(zone);
    U8 value[kMaxSymDataSize] = {};
    // Constants need no target, so they are tried before the connection is looked at and work
    // without one.
    if (ReadConstLocation(*location, size, value, listener) == 0)
        return CS_VALID;
    int result;
    if (!IsConnected())
        return ReadSymDataCached(*location, size, ZoneArg(z), value, listener);
    if (LocationOutsideTargetAddressSpace(*location, size)) {
        listener->OnSymDataReadFailed(location, size, ZoneArg(z));
        return CS_FAILED;
    }
    // With the target running only a location entirely in memory can be read, and then never from
    // the cache. One that involves a register fails.
    if (IsRunning())
        result = ELF_IsLocsInMemory(*location) ? CS_NOT_CACHED : CS_FAILED;
    else
        result = ReadSymDataCached(*location, size, ZoneArg(z), value, listener);
    if (IsCacheResultFinal(result))
        return result;
    // A location may be cached in part. It is invalidated as a whole so that the read that follows
    // fetches all its pieces together.
    if (result == CS_NOT_CACHED)
        InvalidateLocation(*location, size, ZoneArg(z));
    AddRequest(RK_SYM_DATA, SymKey(size, *location, z), listener);
    if (result == CS_NOT_CACHED) {
        ReadInvalidatedSymDataAsync(*location, size, ZoneArg(z), flags);
        result = CS_PENDING;
    }
    return result;
}

// ------------------------------------------------------ discarded reads

void CDeviceDataManager::ReadDiscarded(const DEVICE_JOB& job)
{
    // With no manager there are no waiting requests, so none is created just to handle the
    // discarded job.
    if (s_instance)
        s_instance->OnReadDiscarded(job);
}

// Bytes and registers of a job that will not run would stay pending forever, and no one would ask
// for them again. They are set back to not cached, and the reissue then starts new reads for the
// requests still waiting.
void CDeviceDataManager::OnReadDiscarded(const DEVICE_JOB& job)
{
    switch (job.Type) {
    case JT_READ_MEM: {
        const QByteArray z = ResolveZone(static_cast<const char*>(job.DynParam[2]));
        const MemoryImageApi& image = GetMemoryImageApi();
        const U64 address = job.Arg[0];
        const U32 count = U32(job.Arg[1]);
        // Only the bytes still waiting for it: another read may have brought
        // some meanwhile.
        U64 at = 0;
        U64 offset = 0;
        // Steps from one pending byte to the next, since they need not be adjacent. For 8 bytes at
        // 0x1000 with 0x1002 pending, offset becomes 3 and the search goes on at 0x1003 with 5
        // bytes left. The checks on the found address end the loop when there is no further match
        // in the range.
        while (offset < count && image.FindState(ZoneArg(z), address + offset, count - offset, CS_PENDING, &at) == 0
               && at != ~U64(0) && at >= address + offset && at < address + count) {
            image.SetStates(ZoneArg(z), at, 1, CS_NOT_CACHED);
            offset = at - address + 1;
        }
        ReissueRequests(RK_MEM);
        ReissueRequests(RK_SYM_DATA);
        break;
    }
    case JT_READ_REGS: {
        const auto* indexes = static_cast<const U32*>(job.DynParam[0]);
        const U32 count = U32(job.Arg[0]);
        if (indexes && U64(count) * 4 < job.DynParamSize[0]) {
            for (U32 i = 0; i < count; ++i) {
                const U8* state = nullptr;
                RegCacheRead(1, &indexes[i], nullptr, &state);
                // Registers that another read has meanwhile filled or marked as failed keep their
                // state.
                if (state && *state == CS_PENDING)
                    RegCacheSetState(indexes[i], CS_NOT_CACHED);
            }
        }
        ReissueRequests(RK_REGS);
        ReissueRequests(RK_SYM_DATA);
        break;
    }
    case JT_READ_SYS_REG:
        ReissueRequests(RK_SYS_REG);
        break;
    default:
        break;
    }
}

void CDeviceDataManager::RetryUnqueuedReads()
{
    // During a walk the flag is left set, so a later call takes care of it.
    if (!m_readNotQueued || m_walking)
        return;
    // Cleared before the reissue, so that a read failing to be queued again can set it anew
    // without that being lost.
    m_readNotQueued = false;
    for (int kind : {RK_MEM, RK_REGS, RK_SYM_DATA})
        m_reissueKinds |= KindBit(kind);
    ServeMissedKinds();
}

void CDeviceDataManager::ReissueRequests(int kind)
{
    // Whatever is final now is answered; the rest is asked for again where
    // the caches hold nothing and nothing is on its way.
    ProcessPendingRequests(kind);
    // Inside a walk the call above has only noted the kind. It is noted for a reissue as well,
    // which in ServeMissedKinds takes the place of the plain walk.
    if (m_walking) {
        m_reissueKinds |= KindBit(kind);
        return;
    }
    if (!IsConnected())
        return;
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    // Works on a copy, so that changes to m_pending while reads are being asked for do not disturb
    // the loop.
    const std::vector<Request> waiting = m_pending;
    std::vector<U32> regs;
    for (const Request& request : waiting) {
        if (request.kind != kind || !request.listener || request.listener == this)
            continue;
        switch (kind) {
        case RK_MEM: {
            if (request.key.size() < kMemKeyBytes)
                break;
            const QByteArray zone = request.key.mid(kMemKeyBytes);
            const U64 address = Take<U64>(request.key, 0);
            const U32 count = Take<U32>(request.key, 8);
            // Called without a listener just to learn the state: requests whose data is already on
            // its way are left alone. Chunk, width and flags of the first request are not part of
            // the key, so the new read uses 0 and the current defaults.
            if (ReadMemFromCache(address, count, ZoneArg(zone), nullptr) == CS_NOT_CACHED)
                RequestMissingMem(address, count, ZoneArg(zone), 0, AccessWidth(), device->GetDefaultMemAccessFlags());
            break;
        }
        case RK_REGS: {
            std::vector<U32> indexes;
            if (ParseRegsKey(request.key, indexes) && !indexes.empty()
                && ReadRegsFromCache(U32(indexes.size()), indexes.data(), nullptr) == CS_NOT_CACHED
                && indexes.size() <= CoreRegisterCount())
                RequestRegValues(U32(indexes.size()), indexes.data());
            break;
        }
        case RK_SYS_REG:
            if (ReadSysRegFromCache(request.key.constData(), nullptr) == CS_NOT_CACHED)
                device->ReadSysRegAsync(request.key.constData());
            break;
        case RK_SYM_DATA: {
            U32 size = 0;
            ELF_SYM_LOC location;
            QByteArray zone;
            U8 value[kMaxSymDataSize] = {};
            // The state is checked without serving anybody. An empty request has nothing to read
            // and is passed over.
            if (ParseSymKey(request.key, size, location, zone) && size != 0
                && ReadSymDataFromCacheImpl(location, size, ZoneArg(zone), value) == CS_NOT_CACHED)
                ReadInvalidatedSymDataAsync(location, size, ZoneArg(zone), device->GetDefaultMemAccessFlags());
            break;
        }
        default:
            break;
        }
    }
}

// -------------------------------------------------------- listener slots

void CDeviceDataManager::OnDeviceConnectDone(CONNECT_MODES)
{
    // Values and waiting requests belong to the earlier session. The requests are dropped without
    // calling their listeners.
    ResetCaches();
}

void CDeviceDataManager::OnDeviceDisconnectDone()
{
    ResetCaches();
}

void CDeviceDataManager::OnDeviceResumeDone(RESUME_MODES)
{
    // Resume, halt, reset and step make the values stale but not the questions, so the waiting
    // requests are kept.
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceHaltDone(U64, HALT_REASONS)
{
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceResetDone(U64, RESET_MODES)
{
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceStepped(U64)
{
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceResetExecStateDone()
{
    ResetCaches();
}

void CDeviceDataManager::OnDeviceEvalBPCondition(U64)
{
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceEndianessChanged(int, int)
{
    // Cached values and waiting requests both date from the old byte order, so both go.
    ResetCaches();
}

void CDeviceDataManager::OnDeviceWriteAccess(bool)
{
    InvalidateCaches();
}

void CDeviceDataManager::OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status)
{
    // A late answer from a connection that has ended must not fill the caches again.
    if (!IsConnected())
        return;
    if (data && count) {
        const QByteArray z = ResolveZone(zone);
        GetMemoryImageApi().WriteBytes(ZoneArg(z), address, count, data, status);
    }
    // The data is stored before this, because requests are served from the cache and not from the
    // buffer passed in. Symbol requests follow since their pieces may lie in the same bytes.
    ProcessPendingRequests(RK_MEM, address, count);
    ProcessPendingRequests(RK_SYM_DATA, address, count);
    RetryUnqueuedReads();
}

void CDeviceDataManager::OnDeviceReadMemFailed(U64 address, U32 count, const char* zone)
{
    if (!IsConnected())
        return;
    const CDevice* device = CDevice::Current();
    // Two hex digits for each address byte, so a 4-byte address is shown with 8.
    const int digits = device ? int(2 * device->GetTargetAddressSize()) : 0;
    WriteLogVerbose(QStringLiteral("Target memory readout of ") + QString::number(count)
                    + QStringLiteral(" bytes @ ") + QLatin1String(FormatHexText(address, digits, true))
                    + QStringLiteral(" failed or not possible."));
    const QByteArray z = ResolveZone(zone);
    // Marking the bytes as failed makes the result final, so the walks below can answer the
    // waiting listeners instead of leaving them pending.
    GetMemoryImageApi().SetStates(ZoneArg(z), address, count, CS_FAILED);
    ProcessPendingRequests(RK_MEM, address, count);
    ProcessPendingRequests(RK_SYM_DATA, address, count);
    RetryUnqueuedReads();
}

void CDeviceDataManager::OnDeviceReadSysRegDone(const char* name, U64 value)
{
    // Values read before the target started to run are no longer current and are not stored.
    if (IsRunning())
        return;
    static_assert(sizeof(void*) >= sizeof(U64), "the name ring keeps the value in its object pointer");
    // The value itself is kept in the pointer's bits; it is not the address of an object and must
    // not be dereferenced.
    RegCacheAddNamed(name, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    ProcessPendingRequests(RK_SYS_REG);
}

void CDeviceDataManager::OnDeviceReadSysRegFailed(const char* name)
{
    if (IsRunning())
        return;
    // Every listener hears of the failure from the device itself; a request
    // kept here would wait for an answer that never comes.
    DropSysRegRequests(name);
    ProcessPendingRequests(RK_SYS_REG);
}

void CDeviceDataManager::OnDeviceReadRegsDone(U32 count, U32* indexes, U64* values, U8* states)
{
    if (IsRunning())
        return;
    if (indexes && values) {
        for (U32 i = 0; i < count; ++i) {
            // Each register is judged by itself, so one failure does not spoil the others. Without
            // a state array all values count as read.
            if (states && states[i] != 0)
                RegCacheSetState(indexes[i], CS_FAILED);
            else
                RegCacheSet(&indexes[i], &values[i]);
        }
    }
    ProcessPendingRequests(RK_REGS);
    ProcessPendingRequests(RK_SYM_DATA);
    RetryUnqueuedReads();
}

void CDeviceDataManager::OnDeviceReadRegsFailed(U32 count, U32* indexes)
{
    if (IsRunning())
        return;
    if (indexes) {
        for (U32 i = 0; i < count; ++i)
            RegCacheSetState(indexes[i], CS_FAILED);
    }
    // Runs even without an index list, so requests that have become final in the meantime are
    // still answered.
    ProcessPendingRequests(RK_REGS);
    ProcessPendingRequests(RK_SYM_DATA);
    RetryUnqueuedReads();
}
