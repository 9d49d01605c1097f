#pragma once
// The one way through which windows, the symbol evaluator, script commands
// and semihosting read and write target data. It answers from the memory
// images and the register cache (foundation/MemoryImage.h,
// foundation/RegisterCache.h) when it can, asks the device only for what is
// missing, and tells the requesting listener once the data are final. It
// also reads and writes a program variable given by its data location.
//
// User-interface thread only: the caches and the pending requests have no
// lock. The device hands it every finished memory and register read.
#include "foundation/DataBlock.h"
#include "foundation/Types.h"
#include "target/CDeviceEventListener.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <vector>

struct ELF_SYM_LOC;
struct ELF_SYM_LOC_PIECE;

class CDeviceDataManager : public CDeviceEventListener {
public:
    // The singleton, created on first use; the program keeps it until the
    // process ends.
    static CDeviceDataManager* Instance();
    // Tests only: takes the singleton out of the listener list again.
    static void DeleteInstance();

    enum REQUEST_KINDS : int { RK_MEM = 0, RK_REGS = 1, RK_SYS_REG = 2, RK_SYM_DATA = 3 };
    static constexpr U32 kVisibleRegListSize = 1000;
    static constexpr U32 kMaxSymDataSize = 8;

    // --- Asynchronous requests: a cache result (0 valid, 1 failed, 2 the
    // answer comes later, 3 not cached). A final result has been delivered
    // when it is returned, unless said otherwise. ---------------------------
    int RequestMem(CDeviceEventListener* listener, U64 address, U32 count, const char* zone, U32 chunk, I8 width,
                   U32 flags);
    // The registers are the first count entries of the visible-register list.
    int RequestRegs(CDeviceEventListener* listener, U32 count);
    int RequestSysReg(CDeviceEventListener* listener, const char* name);
    int RequestSymData(CDeviceEventListener* listener, const ELF_SYM_LOC* location, U32 size, U32 flags,
                       const char* zone);
    // The register view fills this before RequestRegs (at most 999 entries).
    U32* VisibleRegList() { return m_visibleRegs; }

    // --- Synchronous reads on the caller's thread -----------------------
    int ReadMem(U64 address, const char* zone, U32 count, U32 chunk, I8 width, U32 flags, U8* data, U8* status);
    // size 1, 2, 4 or 8; the value is a host-order number. -1 on failure.
    int ReadMemItem(U64 address, U32 size, U32 flags, U64* value);
    // Up to 63 characters; 0, or -1 when nothing could be read.
    int ReadCString(U64 address, QByteArray& out);
    int ReadRegs(U32 index, U64* value, U8* state);
    // Every core register into the register cache, read from the device
    // where not cached (the frame rules read the cache only).
    void ReadCoreRegs();
    int ReadSysReg(const char* name, U64* value);
    // value: room for 8 bytes; zone null or empty for the default zone.
    int ReadSymData(const ELF_SYM_LOC* location, U32 size, U8* value, const char* zone = nullptr);

    // --- Writes: jobs while connected, otherwise into the caches --------
    void WriteMem(U64 address, U32 count, const U8* data, U32 chunk, I8 width, U32 flags, const char* zone);
    int WriteMemItem(U64 address, U32 size, U64 value, U32 flags);
    void WriteRegs(U32 index, U64 value);
    // ranges: count pairs of start and end (exclusive).
    void WriteMemMultiple(U32 count, const U64* ranges, U32 total, const U8* data, U32 chunk, U32 flags,
                          const char* zone);
    void WriteMemBlocks(const QList<DataBlock>& blocks, U32 chunk, U32 flags, const char* zone);
    // The caller's data are left unchanged.
    int WriteSymDataAsync(const ELF_SYM_LOC* location, U32 size, const char* zone, U32 flags, const U8* data);

    // The requests of a listener that goes are dropped.
    void DropRequestsOfListener(CDeviceEventListener* listener);
    // A listener is going: the data manager, when one exists, drops its
    // requests.
    static void ListenerGone(CDeviceEventListener* listener);
    static bool IsSameMemZone(const char* a, const char* b);
    int PendingRequestCount() const { return int(m_pendingIndex.size()); }

    // Every byte and register becomes not cached, the system registers are
    // forgotten; the reset also drops every pending request unannounced.
    void InvalidateCaches();
    void ResetCaches();

    // --- Building blocks -------------------------------------------------
    int ReadMemFromCache(U64 address, U32 count, const char* zone, CDeviceEventListener* listener);
    int ReadRegsFromCache(U32 count, const U32* indexes, CDeviceEventListener* listener);
    int ReadSysRegFromCache(const char* name, CDeviceEventListener* listener);
    int ReadConstLocation(const ELF_SYM_LOC& location, U32 size, U8* out, CDeviceEventListener* listener);
    int ReadSymDataCached(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out,
                          CDeviceEventListener* listener);
    void RequestRegValues(U32 count, const U32* indexes);
    // Returns how many reads were posted.
    int RequestMissingMem(U64 address, U32 count, const char* zone, U32 chunk, I8 width, U32 flags);
    void ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& location, U32 size, const char* zone, U32 flags);
    // Serves the waiting requests of the kind that the new data can answer:
    // those touching the address range, every one when none is given.
    void ProcessPendingRequests(int kind, U64 address = 0, U64 count = ~U64(0));

    // A read job cancelled before it ran: what it was to bring is asked for
    // again for the requests that wait for it. Nothing without a data
    // manager.
    static void ReadDiscarded(const DEVICE_JOB& job);

    // --- Listener slots ----------------------------------------------------
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U64 address, U32 count, const char* zone) override;
    void OnDeviceReadSysRegDone(const char* name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char* name) override;
    void OnDeviceReadRegsDone(U32 count, U32* indexes, U64* values, U8* states) override;
    void OnDeviceReadRegsFailed(U32 count, U32* indexes) override;
    void OnDeviceResetExecStateDone() override;
    void OnDeviceEvalBPCondition(U64 address) override;
    void OnDeviceEndianessChanged(int previousData, int previousSecond) override;
    void OnDeviceWriteAccess(bool registers) override;
    void OnDeviceWriteMemDone(U64 address, U32 count, U8* data) override;
    void OnDeviceWriteMemFailed(U64 address, U32 count, U8* data) override;
    void OnDeviceWriteRegsDone(U32 count, U32* indexes, U64* values) override;
    void OnDeviceWriteRegsFailed(U32 count, U32* indexes, U64* values) override;

private:
    CDeviceDataManager();
    ~CDeviceDataManager() override;

    struct Request {
        int kind;
        QByteArray key;
        CDeviceEventListener* listener;
    };

    void AddRequest(int kind, const QByteArray& key, CDeviceEventListener* listener);
    // True when the request is done with (answered, or dropped).
    bool CompleteRequest(const Request& request);
    void CancelRequest(const Request& request);
    void DropAllRequests();
    // A read of these that will not come: the requests waiting for it ask
    // the target again for what the caches still lack.
    void OnReadDiscarded(const DEVICE_JOB& job);
    void ReissueRequests(int kind);
    static constexpr U32 KindBit(int kind) { return 1u << kind; }
    // What came during a walk, served once it is over (on the outermost
    // level only, so nested answers do not nest the serving).
    void ServeMissedKinds();
    // Takes the pending system-register requests of a name out of the list.
    void DropSysRegRequests(const char* name);

    // A variable's write posted by WriteSymDataAsync and not answered yet:
    // a memory range, or a register index with count 0.
    struct ValueWrite {
        U64 where;
        U32 count;
    };
    void NoteValueWrite(U64 where, U32 count);
    // Takes the first noted write that matches out; false when none did.
    bool TakeValueWrite(U64 where, U32 count);

    int ReadSymDataFromCacheImpl(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out);
    int ReadSymDataFromTarget(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out);
    int ReadPieceFromTarget(const ELF_SYM_LOC_PIECE& piece, U32 size, const char* zone, U8* out);
    void UpdateCache(bool failed, const ELF_SYM_LOC& location, U32 size, const char* zone, const U8* data);
    void InvalidateLocation(const ELF_SYM_LOC& location, U32 size, const char* zone);

    // What m_pending holds, by kind, listener and key: an expansion of
    // thousands of elements adds a request each, and looking for a double
    // must not walk the whole list.
    static QByteArray RequestIdentity(const Request& request);
    // Empties a request's place (its listener becomes null); the places are
    // closed up once no walk is under way.
    void TakeOut(Request& request);
    void CloseHoles();
    static bool RequestTouches(const Request& request, U64 address, U64 count);

    std::vector<Request> m_pending;
    QSet<QByteArray> m_pendingIndex;
    QList<ValueWrite> m_valueWrites;
    // ProcessPendingRequests is walking the list: places are emptied, not
    // removed, so that a listener destroyed by its own callback is taken
    // out without moving the others.
    bool m_walking = false;
    // Kinds (one bit each) whose answers or discarded reads came during a
    // walk, from a callback that waited for room in the job ring and
    // delivered device events meanwhile: served once the walk is over, or
    // their requests would wait for ever.
    U32 m_walkAgainKinds = 0;
    U32 m_reissueKinds = 0;
    bool m_servingMissed = false;
    // A read could not be queued (the ring stayed full): its requests are
    // asked for again when the next answer has made room.
    bool m_readNotQueued = false;
    void RetryUnqueuedReads();
    U32 m_visibleRegs[kVisibleRegListSize] = {};
};

// The helpers the data manager's parts share.
namespace DataManagerDetail {
// The zone an access uses (see CDevice::ResolveMemZone); empty: default.
QByteArray ResolveZone(const char* zone);
// Null for the default zone, as the memory images and the device take it.
inline const char* ZoneArg(const QByteArray& zone)
{
    return zone.isEmpty() ? nullptr : zone.constData();
}
bool IsConnected();
// Connected, and the halted state copy says the target runs.
bool IsRunning();
bool IsHalted();
bool IsTargetBigEndian();
// The program's pieces run last to first when it is big-endian: the open
// program's byte order, else (no program open) the core module's code byte
// order.
bool IsProgramBigEndian();
// The call frame selected in the call stack (0 innermost).
U32 SelectedFrame();
// The core plug-in's register index of a location's register; -1 none.
int MapRegister(U32 reg);
// The access width the preferences ask for.
I8 AccessWidth();
// The core's register count for the request limits.
U32 CoreRegisterCount();
void Reverse(U8* bytes, U32 size);
} // namespace DataManagerDetail
