#pragma once
// The call stack of the halted target, unwound frame by frame without ever
// blocking: every frame value that lies in the target (frame base, canonical
// frame address, return address) is requested from the data manager, and
// the pass goes on when the read completes. Two instances: the visible one
// that everyone reads (a process-wide singleton), and the work instance it
// owns, which holds the frames while a pass builds them; only a finished or
// stopped pass is published into the visible instance.
//
// One pass: Unwind() on the visible instance, then UnwindNextFrame() once
// and again at every UnwindNextFrameDone(), until UnwindComplete(). The
// continuation is the caller's, so that it can be queued; UnwindAll() runs
// a whole pass for callers that do not need to interleave.
//
// User-interface thread only.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "symbols/CCallFrame.h"
#include "target/CDeviceEventListener.h"

#include <QList>
#include <QObject>

#include <atomic>

struct CoreRegTable;

class CCallStack : public QObject, public CDeviceEventListener {
    Q_OBJECT
public:
    // Why the list of frames ends.
    enum STOP_REASONS : int {
        STOP_NONE = 0,
        STOP_PC_OUTSIDE_PROGRAM = 1,
        STOP_NO_CFA_RULE = 2,
        STOP_NO_RETURN_RULE = 3,
        STOP_FRAME_BASE_READ = 4,
        STOP_CFA_READ = 5,
        STOP_RETURN_READ = 6,
        STOP_CFA_UNRESOLVED = 7,
        STOP_RETURN_UNRESOLVED = 8,
        STOP_NO_CALLER_PC = 9,
        STOP_DEPTH_LIMIT = 10,
        // A task was chosen whose saved registers could not be read.
        STOP_TASK_CONTEXT_UNREADABLE = 11,
        // The core support plug-in knows the frame for an exception's entry
        // but cannot read the stack the exception used.
        STOP_EXCEPTION_STACK_UNREADABLE = 12,
        // The caller would stand below the frame on the stack.
        STOP_CALLER_BELOW_FRAME = 13,
    };
    // Frame sizes above this are taken for a corrupt stack.
    static constexpr U64 kMaxFrameSize = 100000;

    // The visible instance, created on first use and never destroyed.
    static CCallStack* Instance();

    // ---- Queries --------------------------------------------------------
    int GetSelectedFrameIndex() const { return m_selected; }
    // The call stack window keeps the selection here; SelectFrame also
    // hands the frame's registers on.
    void SetSelectedFrameIndex(int index) { m_selected = index; }
    const CCallFrame& GetSelectedFrame() const;
    const CCallFrame& GetTopFrame() const;
    // Frame index of the instance of stack kind kind (0 the visible one, 1
    // the work one, anything else this one); the empty frame outside it.
    const CCallFrame& GetFrame(U32 index, U32 kind) const;
    const QList<CCallFrame>& GetFrames() const { return m_frames; }
    int FindFrameByFunction(U64 handle) const;
    QList<U64> GetCallSiteAddresses() const { return m_callSiteAddresses; }
    QList<CSrcLoc> GetCallSiteLocations() const { return m_callSiteLocations; }
    U64 GetStackUsage(int index) const;
    int GetStopReason() const { return m_stopReason; }
    // Between Unwind() and the publishing of its frames.
    bool IsPassActive() const { return m_passActive; }
    int GetLargestFrameSize() const { return m_largestFrameSize; }
    QString FormatUnwindStopReason() const;
    CCallStack* WorkInstance() const { return m_work; }
    // The outstanding read: which value (0 frame base, 1 CFA, 2 return
    // address, 3 none) and its location.
    int PendingStep() const { return m_pendingStep; }
    const ELF_SYM_LOC& PendingLocation() const { return m_pendingLocation; }

    // ---- Operations -----------------------------------------------------
    // Frame 0 of this instance from a register record, or without one from
    // the target's halt state.
    void StartUnwind(const CoreRegTable* registers = nullptr);
    // False (nothing done) while the target runs.
    bool Unwind();
    void UnwindNextFrame();
    void PublishFrames();
    // No frames, frame 0 selected, no read outstanding: what a cleared call
    // stack window shows.
    void Clear() { Reset(); }
    // The target stopped without a reported halt (a breakpoint condition's
    // question): frame 0 is rebuilt from this stop when next asked, frame 0
    // selected, and the caller frames of the last halt are gone.
    void MarkStale();
    // Another context is shown (a task's, or the processor's again): its
    // frame 0 from the register record; the callers of the context shown
    // before, and a pass still reading them, are dropped until the next
    // pass walks this one.
    void StartContext(const CoreRegTable* registers);
    void EmitFrameEvaluated(int index);
    // Selects a frame of the visible list: its registers go into the frame
    // register tables (where the data manager reads a selected frame's
    // registers) and EvalFrameDone tells everyone who evaluates in it.
    void SelectFrame(int index);
    // Frame index's registers where the data manager reads those of the
    // frame it is asked about (done by SelectFrame for the frame selected).
    void HandOnRegisters(int index) const;
    // Unwind() and every UnwindNextFrame() of one pass, nested; the pass
    // is complete when it returns unless a read is still outstanding, in
    // which case it goes on from the read's completion.
    void UnwindAll();

    // The answers the layers below ask of the selected frame (the core
    // module's selected-frame questions): the selected frame's number, a
    // register of a frame (of the pass under way while the core support
    // plug-in unwinds), the selected frame's program counter, and a
    // location resolved in the selected frame. Any thread; the instance must
    // have been made on the user-interface thread first.
    static U32 LowerLayerSelectedFrame();
    static int LowerLayerFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state);
    static U64 LowerLayerProgramCounter();
    static bool LowerLayerResolveLocation(const ELF_SYM_LOC& location, ELF_SYM_LOC* out);
    // The frame those answers speak of: the one an EvaluatedFrameScope put
    // in force on this thread, else the selected one.
    int AskedFrameIndex() const;
    const CCallFrame& GetAskedFrame() const;

    // A halt, step or reset makes the frames of the last pass stale: frame
    // 0 is rebuilt from the new halt state when it is next asked for (on
    // the user-interface thread), and the selection returns to it.
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    // The visible instance with frame 0 current; false (nothing rebuilt)
    // while it is stale and the caller is not on the user-interface thread.
    bool EnsureCurrent();

    void OnSymDataReadDone(const ELF_SYM_LOC* location, U32 length, const char* zone, const U8* data) override;
    void OnSymDataReadFailed(const ELF_SYM_LOC* location, U32 length, const char* zone) override;

signals:
    void EvalFrameDone(int index, U32 count, U64* values, U8* states);
    void UnwindNextFrameDone();
    void UnwindComplete();

public slots:
    void OnUnwindNextFrameDone();
    void OnUnwindComplete();

private:
    explicit CCallStack(int kind);
    ~CCallStack() override;

    int UnwindStep();
    int EvaluateFrameStep();
    int AppendCallerFrame();
    int RequestStep(int step, const ELF_SYM_LOC& location, U32 size);
    void SetStopReason(int reason);
    void Reset();
    void CopyFramesFrom(const CCallStack& other);
    void UpdateMaxFrameSize();
    // Frame 0 from the register record (or the halt state) and nothing
    // outside it, frame 0 selected.
    void KeepOnlyFrameZero(const CoreRegTable* registers);
    void CollectCallSites();
    void StoreReturnAddress(CCallFrame& frame) const;
    void ContinuePass();

    int m_kind;
    std::atomic<bool> m_stale{false};
    bool m_passActive = false;
    // The work instance's pass walks the processor's own context, not a
    // task's the user chose: only then is frame 0's return address where
    // Step Out runs to.
    bool m_processorPass = true;
    int m_selected = 0;
    int m_stopReason = STOP_NONE;
    int m_largestFrameSize = 0;
    int m_pendingStep = 3;
    ELF_SYM_LOC m_pendingLocation;
    // Completions seen, so that a request answered at once is told from one
    // that is still outstanding.
    U64 m_completions = 0;
    // UnwindAll's pass: carried on at each finished frame until published.
    bool m_autoContinue = false;
    bool m_continuing = false;
    U64 m_frameDoneCount = 0;
    U64 m_publishCount = 0;
    QList<CCallFrame> m_frames;
    CCallStack* m_work = nullptr;
    QList<U64> m_callSiteAddresses;
    QList<CSrcLoc> m_callSiteLocations;
};

// While one lives on a thread, the answers the layers below are given about
// "the selected frame" on that thread speak of this frame of the visible
// list instead: an evaluation made for a frame reads that frame's
// variables, whichever frame the user selected. Scopes nest; -1 hands the
// question back to the selection.
class EvaluatedFrameScope {
public:
    explicit EvaluatedFrameScope(int index);
    ~EvaluatedFrameScope();
    EvaluatedFrameScope(const EvaluatedFrameScope&) = delete;
    EvaluatedFrameScope& operator=(const EvaluatedFrameScope&) = delete;
    // The frame in force on this thread; -1 for the selected one.
    static int Index();

private:
    int m_previous;
};

// While one exists the call stack reads live registers: the selected frame
// reads as frame 0 for the data manager, since every register left in a
// location resolved through the frames is a live one.
class LiveRegisterReads {
public:
    LiveRegisterReads();
    ~LiveRegisterReads();
    LiveRegisterReads(const LiveRegisterReads&) = delete;
    LiveRegisterReads& operator=(const LiveRegisterReads&) = delete;
    static bool Active();
};
