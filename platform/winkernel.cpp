/*
 * Provides on Linux a few Windows-style services, such as recursive locks and debug text output,
 * and a guard that turns an illegal instruction into a false result. RunGuarded publishes a jump
 * buffer through a thread-local pointer, and the SIGILL handler jumps back to it. Debug text goes
 * to an atomically stored sink if one is set, otherwise to stderr.
 */
#include "platform/winkernel.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>

namespace {
std::atomic<uint32_t> g_disableCalls{0};
std::atomic<DebugOutputSink> g_sink{nullptr};
std::atomic<void*> g_sinkUser{nullptr};

thread_local sigjmp_buf* t_guardJump = nullptr;

void OnIllegalInstruction(int) {
    // With no buffer set on this thread, the default action is put back and the signal raised
    // again, which ends the process.
    if (t_guardJump) siglongjmp(*t_guardJump, 1);
    std::signal(SIGILL, SIG_DFL);
    std::raise(SIGILL);
}
}  // namespace

BOOL DisableThreadLibraryCalls(HMODULE) {
    g_disableCalls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section) section->lock = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (!section) return;
    delete section->lock;
    section->lock = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->lock) section->lock->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->lock) section->lock->unlock();
}

void OutputDebugStringA(const char* text) {
    if (!text) return;
    DebugOutputSink sink = g_sink.load();
    if (sink) {
        sink(text, g_sinkUser.load());
        return;
    }
    std::fputs(text, stderr);
}

void SetDebugOutputSink(DebugOutputSink sink, void* user) {
    // Stored before the sink, so a caller that loads the new sink also finds its user pointer.
    g_sinkUser.store(user);
    g_sink.store(sink);
}

namespace platform {

bool RunGuarded(void (*fn)(void*), void* arg) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnIllegalInstruction;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    if (sigaction(SIGILL, &action, &previous) != 0) return false;

    sigjmp_buf jump;
    sigjmp_buf* outer = t_guardJump;
    bool ok = false;
    // A fault returns here a second time with 1, leaving ok false; the jump also restores the
    // signal mask saved here.
    if (sigsetjmp(jump, 1) == 0) {
        t_guardJump = &jump;
        fn(arg);
        ok = true;
    }
    t_guardJump = outer;
    sigaction(SIGILL, &previous, nullptr);
    return ok;
}

uint32_t ThreadLibraryCallsDisabledCount() { return g_disableCalls.load(); }

}  // namespace platform
