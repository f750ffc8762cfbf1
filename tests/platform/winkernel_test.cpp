/*
 * Exercises the Windows-style calls and the fault guard of the platform layer: debug text reaching
 * a sink, a recursive lock, recovery from an illegal instruction and a call counter. Sink and
 * signal handler are process-wide state, so the tests check or restore them.
 */
#include "platform/winkernel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void Capture(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

TEST(WinKernel, DebugOutputGoesToInstalledSink) {
    std::string captured;
    SetDebugOutputSink(Capture, &captured);
    OutputDebugStringA("first\n");
    // Null text must be ignored, so the sink sees only the two real lines.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("second\n");
    // The sink points at a local string and has to be removed before that goes out of scope.
    SetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(captured, "first\nsecond\n");
}

TEST(WinKernel, CriticalSectionLifecycle) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    ASSERT_NE(cs.lock, nullptr);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // recursive, as the Windows one is
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    EXPECT_EQ(cs.lock, nullptr);
}

TEST(WinKernel, GuardCatchesIllegalInstructionAndRestoresHandler) {
    struct sigaction before {};
    sigaction(SIGILL, nullptr, &before);
    bool ran = false;
    EXPECT_TRUE(platform::RunGuarded([](void* p) { *static_cast<bool*>(p) = true; }, &ran));
    EXPECT_TRUE(ran);
    // Relies on the trap raising SIGILL, as it does on x86.
    EXPECT_FALSE(platform::RunGuarded([](void*) { __builtin_trap(); }, nullptr));
    struct sigaction after {};
    sigaction(SIGILL, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
    // The guard stays usable after a fault.
    EXPECT_TRUE(platform::RunGuarded([](void*) {}, nullptr));
}

TEST(WinKernel, DisableThreadLibraryCallsIsCounted) {
    // The counter covers the whole process, so only its increase is checked.
    uint32_t before = platform::ThreadLibraryCallsDisabledCount();
    EXPECT_EQ(DisableThreadLibraryCalls(nullptr), 1);
    EXPECT_EQ(platform::ThreadLibraryCallsDisabledCount(), before + 1);
}

}  // namespace
