/*
 * Turns fatal signals and std::terminate into a text report in a dump folder. The constructor
 * copies its settings into globals and installs an alternate stack, the signal handlers and a
 * terminate handler; the destructor puts the former ones back. In a crash OnFatalSignal lets one
 * thread through, which names the report with a UUID, writes it and tells the callback; the
 * process then exits or gets the signal again with its default action. OnTerminate just stores a
 * reason and aborts, so it takes the same path through SIGABRT. Because the state is global, one
 * hook can be active at a time.
 */
#include "platform/crash/CrashHook.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// g_previous is indexed in step with this list, so the destructor restores the right action for
// each signal.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kMaxFolder = 3000;
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared at installation; the handler
// itself only reads these.
char g_folder[kMaxFolder + 1];
CrashDumpCallback g_callback = nullptr;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
stack_t g_previousAltStack;
void* g_altStack = nullptr;
std::atomic<bool> g_installed{false};
// Kernel thread id of the thread writing the report, 0 while there is none.
std::atomic<long> g_handlingThread{0};
char g_reason[512];

// ---- async-signal-safe text building ------------------------------------

struct Text {
    // The buffer belongs to the caller and nothing is allocated; len leaves out the terminator,
    // and cap must be at least 1.
    char* buf;
    size_t cap;
    size_t len = 0;
    void Add(const char* s)
    {
        // Keeps one byte for the terminator and drops what does not fit: with cap 4, "abcdef"
        // becomes "abc". A null string adds nothing.
        while (s && *s && len + 1 < cap)
            buf[len++] = *s++;
        buf[len] = '\0';
    }
    void AddUnsigned(unsigned long v, int base, int minDigits = 1)
    {
        char digits[32];
        int n = 0;
        // Digits come out lowest first and are reversed below: 26 in base 16 yields 'a', '1' and
        // then "1a". Testing at the end of the loop makes 0 print as "0".
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < minDigits && n < 32)
            digits[n++] = '0';
        char out[33];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = '\0';
        Add(out);
    }
};

void WriteAll(int fd, const char* s, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, s, n);
        // An interrupted write is repeated and a short one continued from where it stopped; other
        // errors end the output without telling the caller.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void WriteText(int fd, const Text& t) { WriteAll(fd, t.buf, t.len); }

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// A random (version 4) UUID in its 36-character text form.
void MakeUuid(char out[37])
{
    unsigned char b[16] = {};
    bool random = false;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        random = read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
        close(fd);
    }
    // Without 16 random bytes, the time and process id seed a xorshift generator, so an id is
    // still produced.
    if (!random) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long long x = static_cast<unsigned long long>(ts.tv_sec) * 1000000007ULL
            ^ static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& c : b) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<unsigned char>(x);
        }
    }
    // Sets the version digit to 4 and the top two bits of byte 8 to binary 10: 0xAB becomes 0x4B
    // in byte 6, and 0xFF becomes 0xBF in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives 8-4-4-4-12 digits: 32 digits, 4
        // hyphens and the terminator fill out[37].
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = '-';
        out[o++] = "0123456789abcdef"[b[i] >> 4];
        out[o++] = "0123456789abcdef"[b[i] & 0x0F];
    }
    out[o] = '\0';
}

bool WriteReport(int sig, const siginfo_t* info, const char* id)
{
    // The 64 spare bytes cover the slash, the 36-character id, ".dmp" and the terminator, 42 in
    // all.
    char pathBuf[kMaxFolder + 64];
    Text path{pathBuf, sizeof pathBuf};
    path.Add(g_folder);
    path.Add("/");
    path.Add(id);
    path.Add(".dmp");
    // O_EXCL refuses an existing file, so no earlier report is overwritten; 0600 keeps the report
    // to its owner.
    const int fd = open(pathBuf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    char lineBuf[1024];
    Text t{lineBuf, sizeof lineBuf};
    t.Add("Quelt crash report\nSignal: ");
    t.AddUnsigned(static_cast<unsigned long>(sig), 10);
    t.Add(" (");
    t.Add(SignalName(sig));
    t.Add(")\n");
    if (info && sig != SIGABRT) {
        t.Add("Fault address: 0x");
        t.AddUnsigned(reinterpret_cast<unsigned long>(info->si_addr), 16);
        t.Add("\nSignal code: ");
        // Going through unsigned int keeps a negative code at 32 bits: -6 prints as 4294967290 and
        // not as a 20-digit number.
        t.AddUnsigned(static_cast<unsigned long>(static_cast<unsigned int>(info->si_code)), 10);
        t.Add("\n");
    }
    if (g_reason[0]) {
        t.Add("Reason: ");
        t.Add(g_reason);
        t.Add("\n");
    }
    t.Add("Process: ");
    t.AddUnsigned(static_cast<unsigned long>(getpid()), 10);
    t.Add("\nThread: ");
    t.AddUnsigned(static_cast<unsigned long>(syscall(SYS_gettid)), 10);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    t.Add("\nTime: ");
    t.AddUnsigned(static_cast<unsigned long>(ts.tv_sec), 10);
    t.Add(" (seconds since 1970-01-01 UTC)\nProgram: ");
    WriteText(fd, t);

    char exe[1024];
    // readlink adds no terminator, so the path is written by its length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0)
        WriteAll(fd, exe, static_cast<size_t>(n));
    WriteAll(fd, "\nBacktrace:\n", 12);
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Writes straight to the descriptor; backtrace_symbols would allocate, which may hang if the
    // crash hit inside malloc.
    backtrace_symbols_fd(frames, count, fd);
    // EINVAL means the file does not support syncing and is not counted as a failure.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    // close comes first in the condition so that the descriptor is released even when the sync
    // failed.
    return close(fd) == 0 && ok;
}

void ResetAndRaise(int sig)
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Blocked while the handler runs: delivered, with the default action,
    // as soon as the handler returns.
    raise(sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    const long self = syscall(SYS_gettid);
    long expected = 0;
    // The first thread to swap 0 for its id writes the report. On failure expected holds the
    // owner's id, which tells a fault inside the handler from a crash on a second thread.
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) { // the handler itself failed
            ResetAndRaise(sig);
            return;
        }
        // Another thread is writing the report and will end the process.
        for (;;)
            pause();
    }

    char id[37];
    MakeUuid(id);
    bool handled = false;
    if (WriteReport(sig, info, id)) {
        if (g_callback)
            handled = g_callback(g_folder, id);
    } else {
        char buf[kMaxFolder + 160];
        Text t{buf, sizeof buf};
        t.Add("Quelt crashed (");
        t.Add(SignalName(sig));
        t.Add("); no crash report could be written to ");
        t.Add(g_folder);
        t.Add("\n");
        WriteText(STDERR_FILENO, t);
    }
    // A callback that returns true ends the process here with status 1, without running exit
    // handlers or static destructors.
    if (handled)
        _exit(1);
    ResetAndRaise(sig);
}

// Not a signal context: the reason is taken with ordinary calls, then
// abort() hands over to the SIGABRT handler that writes the report.
[[noreturn]] void OnTerminate()
{
    // Writes directly into g_reason, which WriteReport prints when it is not empty; a long what()
    // is cut at 511 characters.
    Text t{g_reason, sizeof g_reason};
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            t.Add("unhandled C++ exception: ");
            t.Add(e.what());
        } catch (...) {
            t.Add("unhandled C++ exception of unknown type");
        }
    } else {
        t.Add("std::terminate called without an active exception");
    }
    std::abort();
}

} // namespace

CCrashHook::CCrashHook(const char* dumpFolder, CrashDumpCallback callback)
{
    if (!dumpFolder || std::strlen(dumpFolder) > kMaxFolder)
        return;
    bool expected = false;
    // Claimed before the globals are written, so a second hook leaves the first one's settings
    // alone and never sets m_installed.
    if (!g_installed.compare_exchange_strong(expected, true))
        return;
    std::memset(g_folder, 0, sizeof g_folder);
    std::memcpy(g_folder, dumpFolder, std::strlen(dumpFolder));
    g_callback = callback;
    g_reason[0] = '\0';
    g_handlingThread.store(0);

    // The first backtrace() loads the unwinder; do it now, not in the
    // handler.
    void* warm[2];
    backtrace(warm, 2);

    // Stack overflows on this thread still get a report.
    const size_t altSize = SIGSTKSZ < 65536 ? 65536 : SIGSTKSZ;
    g_altStack = std::malloc(altSize);
    if (g_altStack) {
        stack_t ss{};
        ss.ss_sp = g_altStack;
        ss.ss_size = altSize;
        ss.ss_flags = 0;
        // Without an alternate stack the hook is still installed; the handlers then run on the
        // normal stack.
        if (sigaltstack(&ss, &g_previousAltStack) != 0) {
            std::free(g_altStack);
            g_altStack = nullptr;
        }
    }

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = OnFatalSignal;
        // SA_SIGINFO supplies the fault address and code; SA_ONSTACK selects the alternate stack
        // on threads that have one.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
    g_previousTerminate = std::set_terminate(OnTerminate);
    m_installed = true;
}

CCrashHook::~CCrashHook()
{
    if (!m_installed)
        return;
    std::set_terminate(g_previousTerminate);
    // The old actions return before the alternate stack is freed, so a signal arriving later does
    // not enter this handler on released memory.
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    if (g_altStack) {
        stack_t current{};
        sigaltstack(nullptr, &current);
        // Only the installing thread can take its alternate stack down;
        // elsewhere the block stays allocated rather than dangling.
        if (current.ss_sp == g_altStack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            // When the thread had no alternate stack before, it is switched off explicitly;
            // otherwise the former one is put back. Either way the block is out of use before it
            // is freed.
            sigaltstack(g_previousAltStack.ss_flags & SS_DISABLE ? &off : &g_previousAltStack, nullptr);
            std::free(g_altStack);
        }
        g_altStack = nullptr;
    }
    g_callback = nullptr;
    // Released last, so that a new hook can claim the globals only after this one is done with
    // them.
    g_installed.store(false);
}
