/* Global memory in the 32-bit address space, and host routines behind
   32-bit addresses. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel_testing.h"
#include "platform/kernel.h"

namespace {

/* Blocks made by one test and freed at its end, so the live-block count
   comes back to where it was. */
class GlobalMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        KernelFailNext(KERNEL_FAIL_ALLOC, 0);
        KernelFailNext(KERNEL_FAIL_LOCK, 0);
        blocksBefore_ = GlobalBlockCount();
    }
    void TearDown() override {
        for (HGLOBAL h : made_) GlobalFree(h);
        EXPECT_EQ(GlobalBlockCount(), blocksBefore_);
    }
    HGLOBAL Make(uint32_t bytes, uint16_t flags = GMEM_MOVEABLE) {
        HGLOBAL h = GlobalAlloc(flags, bytes);
        EXPECT_NE(h, 0) << bytes << " bytes";
        if (h != 0) made_.push_back(h);
        return h;
    }
    void Forget(HGLOBAL h) { made_.erase(std::remove(made_.begin(), made_.end(), h), made_.end()); }
    std::vector<HGLOBAL> made_;
    int blocksBefore_ = 0;
};

TEST_F(GlobalMemoryTest, SpanMustLieInsideOneLiveBlock) {
    HGLOBAL a = Make(100);
    HGLOBAL b = Make(4096);
    FARADDR A = GlobalAddress(a), B = GlobalAddress(b);
    ASSERT_GT(A, 0x00010000u);
    ASSERT_GT(B, 0x00010000u);
    auto *pa = static_cast<uint8_t *>(GlobalLock(a));
    auto *pb = static_cast<uint8_t *>(GlobalLock(b));
    struct Case {
        const char *what;
        uint64_t address;  // 64-bit, so the cases below can say A - 1 plainly
        uint32_t length;
        uint8_t *expected;
    } cases[] = {
        {"whole block", A, 100, pa},
        {"empty span at the start", A, 0, pa},
        {"last byte", A + 99, 1, pa + 99},
        {"empty span at the last byte", A + 99, 0, pa + 99},
        {"one byte too long", A, 101, nullptr},
        {"crossing the end by one", A + 99, 2, nullptr},
        {"just past the end", A + 100, 0, nullptr},
        {"in the gap after", A + 100, 1, nullptr},
        {"far into the gap", A + 1000, 4, nullptr},
        {"just before the start", A - 1, 1, nullptr},
        {"before the start, reaching in", A - 1, 2, nullptr},
        {"wrapping past 2^32 back into the block", A + 10, static_cast<uint32_t>(0x100000000ull - 5), nullptr},
        {"longest length", A, 0xFFFFFFFFu, nullptr},
        {"second block, whole", B, 4096, pb},
        {"second block, interior", B + 4000, 96, pb + 4000},
        {"second block, one past", B + 4000, 97, nullptr},
        {"address 0", 0, 0, nullptr},
        {"address 0, a byte", 0, 1, nullptr},
        {"below the address space", 0x00010000, 1, nullptr},
        {"top address", 0xFFFFFFFFu, 1, nullptr},
        {"top address, empty", 0xFFFFFFFFu, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.address, 0xFFFFFFFFull);
        EXPECT_EQ(AddressToPointer(static_cast<FARADDR>(c.address), c.length), c.expected);
    }
    GlobalUnlock(a);
    GlobalUnlock(b);
}

/* No address shortly past the end of any block belongs to another block,
   whatever the block sizes, so a span that runs a little long is caught. */
TEST_F(GlobalMemoryTest, EveryBlockIsFollowedByAGap) {
    const uint32_t sizes[] = {1, 2, 15, 16, 17, 255, 4095, 4096, 4097, 8192, 3, 100000};
    std::vector<HGLOBAL> blocks;
    for (uint32_t s : sizes) blocks.push_back(Make(s));
    for (size_t i = 0; i < blocks.size(); ++i) {
        FARADDR start = GlobalAddress(blocks[i]);
        uint64_t end = uint64_t(start) + sizes[i];
        EXPECT_EQ(GlobalSize(blocks[i]), sizes[i]);
        for (uint64_t a = end; a < end + 64; ++a) {
            ASSERT_EQ(GlobalHandle(static_cast<FARADDR>(a)), 0) << "size " << sizes[i] << " +" << (a - end);
        }
        ASSERT_EQ(GlobalHandle(start - 1), 0) << "size " << sizes[i];
        // And no two blocks share an address.
        for (size_t j = 0; j < i; ++j) {
            uint64_t otherStart = GlobalAddress(blocks[j]), otherEnd = otherStart + sizes[j];
            EXPECT_TRUE(end <= otherStart || otherEnd <= start) << i << " and " << j << " overlap";
        }
    }
}

TEST_F(GlobalMemoryTest, GlobalHandleFindsTheBlockFromAnyOfItsBytes) {
    HGLOBAL h = Make(300);
    HGLOBAL other = Make(300);
    FARADDR a = GlobalAddress(h);
    for (uint32_t offset : {0u, 1u, 150u, 299u}) EXPECT_EQ(GlobalHandle(a + offset), h) << offset;
    EXPECT_EQ(GlobalHandle(a + 300), 0);
    EXPECT_EQ(GlobalHandle(GlobalAddress(other) + 299), other);
    EXPECT_EQ(GlobalHandle(0), 0);
}

TEST_F(GlobalMemoryTest, NativePointersTranslateBackToTheirAddresses) {
    HGLOBAL h = Make(64);
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    FARADDR a = GlobalAddress(h);
    EXPECT_EQ(PointerToAddress(p), a);
    EXPECT_EQ(PointerToAddress(p + 63), a + 63);
    EXPECT_EQ(PointerToAddress(p + 64), 0u);
    EXPECT_EQ(PointerToAddress(p - 1), 0u);
    int onTheStack = 0;
    EXPECT_EQ(PointerToAddress(&onTheStack), 0u);
    EXPECT_EQ(PointerToAddress(nullptr), 0u);
    // The two translations agree.
    EXPECT_EQ(AddressToPointer(PointerToAddress(p + 17), 1), p + 17);
    GlobalUnlock(h);
}

TEST_F(GlobalMemoryTest, AFreedBlockAnswersToNothing) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 128);
    ASSERT_NE(h, 0);
    FARADDR a = GlobalAddress(h);
    void *p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalFree(h), 0);  // a locked block is freed too
    EXPECT_EQ(AddressToPointer(a, 1), nullptr);
    EXPECT_EQ(AddressToPointer(a + 64, 0), nullptr);
    EXPECT_EQ(GlobalHandle(a), 0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalAddress(h), 0u);
    EXPECT_EQ(PointerToAddress(p), 0u);
    EXPECT_EQ(GlobalFree(h), h);  // freeing twice is refused
    EXPECT_EQ(GlobalFree(0), 0);  // 0 is no block: answered with itself
}

TEST_F(GlobalMemoryTest, FreedHandlesAreReusedButTheirOldAddressesStayDead) {
    HGLOBAL a = Make(10), b = Make(10), c = Make(10);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    FARADDR oldAddress = GlobalAddress(b);
    ASSERT_EQ(GlobalFree(b), 0);
    Forget(b);
    HGLOBAL again = Make(10);
    EXPECT_EQ(again, b);
    // The new block in the old handle is somewhere else: an address kept
    // from the freed block still reaches nothing.
    EXPECT_NE(GlobalAddress(again), oldAddress);
    EXPECT_EQ(AddressToPointer(oldAddress, 1), nullptr);
}

TEST_F(GlobalMemoryTest, LocksAreCounted) {
    HGLOBAL h = Make(8);
    void *first = GlobalLock(h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GlobalLock(h), first);  // blocks never move
    EXPECT_EQ(GlobalUnlock(h), TRUE);  // still locked once
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalUnlock(h), FALSE);  // not locked at all
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalLock(0xFFFF), nullptr);
}

TEST_F(GlobalMemoryTest, SizesZeroFillAndTheLargestBlock) {
    // A block asked with 0 bytes still holds one.
    HGLOBAL empty = Make(0);
    EXPECT_EQ(GlobalSize(empty), 1u);
    EXPECT_NE(AddressToPointer(GlobalAddress(empty), 1), nullptr);
    EXPECT_EQ(AddressToPointer(GlobalAddress(empty), 2), nullptr);

    // Dirty some memory, give it back, and ask for zeroed blocks: every
    // byte must be 0 even when the storage is reused.
    for (int round = 0; round < 4; ++round) {
        HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, 5000);
        ASSERT_NE(dirty, 0);
        std::memset(GlobalLock(dirty), 0xA5, 5000);
        GlobalFree(dirty);
        HGLOBAL zeroed = Make(5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
        auto *p = static_cast<const uint8_t *>(AddressToPointer(GlobalAddress(zeroed), 5000));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(p[i], 0) << i;
    }

    // More than 1 GiB is refused outright.
    int blocks = GlobalBlockCount();
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0x40000001u), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0xFFFFFFFFu), 0);
    EXPECT_EQ(GlobalBlockCount(), blocks);
}

/* Large blocks allocated and freed over and over use many times the 32-bit
   address space: freed ranges must come back, and a range that is in use is
   never handed out twice. */
TEST_F(GlobalMemoryTest, FreedAddressRangesAreReused) {
    HGLOBAL keep = Make(100);
    FARADDR keepAddress = GlobalAddress(keep);
    const uint32_t big = 256u << 20;  // 40 rounds of 256 MiB are 10 GiB of addresses
    HGLOBAL previous = 0;
    for (int round = 0; round < 40; ++round) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, big);
        ASSERT_NE(h, 0) << "round " << round;
        FARADDR a = GlobalAddress(h);
        EXPECT_TRUE(uint64_t(a) + big <= keepAddress || a > keepAddress + 100) << "round " << round;
        EXPECT_LE(uint64_t(a) + big, 0xF0000000ull);
        if (previous != 0) GlobalFree(previous);
        previous = h;
    }
    GlobalFree(previous);
    EXPECT_EQ(AddressToPointer(keepAddress, 100), GlobalLock(keep));
    GlobalUnlock(keep);
}

TEST_F(GlobalMemoryTest, InjectedFailuresHitTheNextCallsOnly) {
    int blocks = GlobalBlockCount();
    KernelFailNext(KERNEL_FAIL_ALLOC, 2);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), 0);
    EXPECT_EQ(GlobalBlockCount(), blocks);
    HGLOBAL h = Make(16);
    EXPECT_EQ(GlobalBlockCount(), blocks + 1);

    KernelFailNext(KERNEL_FAIL_LOCK, 1);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalUnlock(h), FALSE);  // the failed lock was not counted
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);

    // A count of 0 clears what is pending.
    KernelFailNext(KERNEL_FAIL_ALLOC, 5);
    KernelFailNext(KERNEL_FAIL_ALLOC, 0);
    Make(1);
    KernelFailNext(KERNEL_FAIL_LOCK, 3);
    KernelFailNext(KERNEL_FAIL_LOCK, -1);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);

    // A failed lock of a block that does not exist uses up nothing.
    KernelFailNext(KERNEL_FAIL_LOCK, 1);
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    KernelFailNext(KERNEL_FAIL_LOCK, 0);
}

/* Several threads allocate, fill, translate and free at once; each finds
   exactly its own bytes behind its own addresses. */
TEST_F(GlobalMemoryTest, ThreadsShareOneAddressSpaceSafely) {
    const int kThreads = 4, kRounds = 2000;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                uint32_t size = 1 + static_cast<uint32_t>((i * 37 + t * 11) % 700);
                HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
                if (h == 0) {
                    ++failures[t];
                    continue;
                }
                auto *p = static_cast<uint8_t *>(GlobalLock(h));
                std::memset(p, t + 1, size);
                FARADDR a = GlobalAddress(h);
                auto *q = static_cast<const uint8_t *>(AddressToPointer(a, size));
                if (q != p || q[size - 1] != t + 1 || GlobalHandle(a + size - 1) != h || PointerToAddress(p) != a) {
                    ++failures[t];
                }
                GlobalUnlock(h);
                if (GlobalFree(h) != 0) ++failures[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

extern "C" void FirstRoutine(void) {}
extern "C" void SecondRoutine(void) {}
int gCalls = 0;
extern "C" void CountingRoutine(void) { ++gCalls; }

TEST(HostRoutines, RegisteredRoutinesHaveStableAddressesOutsideEveryBlock) {
    FARADDR first = RegisterProc(&FirstRoutine);
    FARADDR second = RegisterProc(&SecondRoutine);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegisterProc(&FirstRoutine), first);
    EXPECT_GE(first, 0xF0000000u);
    EXPECT_GE(second, 0xF0000000u);
    EXPECT_EQ(GlobalHandle(first), 0);
    EXPECT_EQ(AddressToPointer(first, 1), nullptr);
    EXPECT_EQ(ProcFromAddress(first), &FirstRoutine);
    EXPECT_EQ(ProcFromAddress(second), &SecondRoutine);

    FARADDR counting = RegisterProc(&CountingRoutine);
    ProcFromAddress(counting)();
    EXPECT_EQ(gCalls, 1);
}

TEST(HostRoutines, AddressesThatNameNoRoutineGiveNull) {
    FARADDR known = RegisterProc(&FirstRoutine);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    const FARADDR nowhere[] = {0, known + 1, known - 1, 0xFFFFFFF0u, 0xFFFFFFFFu, GlobalAddress(h), 0xEFFFFFFFu};
    for (FARADDR a : nowhere) EXPECT_EQ(ProcFromAddress(a), nullptr) << std::hex << a;
    EXPECT_EQ(RegisterProc(nullptr), 0u);
    GlobalFree(h);
}

}  // namespace
