/* The shell driven directly, as the host drives it through the entry point:
   dispatch, the pass frame, the host services and the two dialogs.  The
   module file is loaded once for its resources (the dialog templates), and
   this program's own copy of the shell uses that instance. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect.h"
#include "kernel_testing.h"
#include "kernels/wind_kernels.h"
#include "scripted_input.h"
#include "shell.h"

namespace {

/* ---- A small host -------------------------------------------------------- */

uint8_t gAbortAnswer = 0;
// Counts every question put through the record's abort procedure, so a test can show that Start
// never asks.
int gAbortCalls = 0;
// The (done, total) pairs in the order they arrive. Tests compare the whole list, so a missing,
// extra or reordered report fails.
std::vector<std::pair<int32_t, int32_t>> gProgress;

// A nonzero gAbortAnswer makes the pass frame answer resultCancelled, and zero lets the row go on.
uint8_t HostAbort() {
    ++gAbortCalls;
    return gAbortAnswer;
}
void HostProgress(int32_t done, int32_t total) { gProgress.emplace_back(done, total); }

/* A block in the KERNEL address space, freed at the end of the test. */
struct Block {
    // The block stays locked for as long as the object lives, so `data` and `address` name the
    // same bytes throughout: tests write through the pointer, while the records carry the address.
    HGLOBAL handle = 0;
    uint8_t *data = nullptr;
    FarAddr address = 0;
    explicit Block(uint32_t size) {
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        data = static_cast<uint8_t *>(GlobalLock(handle));
        address = PointerToAddress(data);
    }
    ~Block() {
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    // The destructor frees the handle, so a copy would free the same block a second time.
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
};

// Fixture that gives each test a zeroed host record with live abort and progress procedures, an
// owner window and known shell globals. The module instance is shared by the whole suite, since
// only its resources are needed.
class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
        // LoadLibrary reports failure as a value below 32, not as zero, hence the comparison.
        ASSERT_GE(instance_, 32) << LoadLibraryErrorText();
    }
    static void TearDownTestSuite() { FreeLibrary(instance_); }

    void SetUp() override {
        // Running this before each test also sets hDllInstance again, which one of the dialog
        // tests clears.
        ASSERT_EQ(LibMain(instance_, 0, 0, ""), 1);
        // The shell keeps its generator state between calls, so without this reset the expected
        // draws would depend on which tests ran before.
        randomState = 1;
        gAbortAnswer = 0;
        gAbortCalls = 0;
        gProgress.clear();
        std::memset(&rec_, 0, sizeof rec_);
        // The record holds addresses rather than C++ function pointers, so each host procedure is
        // registered to get an address the shell can call through.
        rec_.abortProc = RegisterProc(reinterpret_cast<FARPROC>(&HostAbort));
        rec_.progressProc = RegisterProc(reinterpret_cast<FARPROC>(&HostProgress));
        owner_ = CreateTopLevelWindow("host", RECT{0, 0, 640, 480}, 0, 0, 0, 0);
        // The record refers to its platform data by address, so the structure has to live in a
        // KERNEL block and not in the fixture itself.
        platform_ = std::make_unique<Block>(sizeof(PlatformData));
        reinterpret_cast<PlatformData *>(platform_->data)->hwnd = owner_;
        rec_.platformData = platform_->address;
    }
    void TearDown() override {
        // The source is usually a Recorder local to the test body, already destroyed by now, so
        // the pointer must be dropped.
        user::SetDialogInputSource(nullptr);
        // Zero means that no parameter block was ever made. Tests that dispose of a block
        // themselves set the field to zero or give a new one, so nothing is freed twice.
        if (rec_.parameters != 0) DisposHandle(rec_.parameters);
        DestroyWindow(owner_);
    }

    int16_t Call(int16_t selector) {
        // Both values are markers: a selector that never writes its answer comes back as 12345,
        // and a write to the host's long shows as a changed pattern.
        int16_t result = 12345;
        int32_t data = 0x5A5A5A5A;
        ENTRYPOINT1(selector, &rec_, &data, &result);
        EXPECT_EQ(data, 0x5A5A5A5A) << "the host's long is never touched";
        return result;
    }

    /* A parameter block made as the plug-in makes it, with the given values. */
    void GiveParameters(int16_t windType, int16_t direction) {
        rec_.parameters = NewHandle(16);
        ASSERT_NE(rec_.parameters, 0u);
        uint8_t *p = static_cast<uint8_t *>(AddressToPointer(rec_.parameters, 16));
        // The block begins with a master pointer, the address of its own byte 4, and the values
        // follow from there. The shell is expected to follow this pointer, which a later test
        // breaks on purpose.
        FarAddr master = rec_.parameters + 4;
        std::memcpy(p, &master, 4);
        TParameters params = {windType, 1, 1, 1, 1, direction};
        std::memcpy(p + 4, &params, sizeof params);
    }
    // Reads at the fixed offset 4 without following the master pointer, so it shows what lies in
    // the block itself.
    TParameters Parameters() {
        TParameters p;
        std::memcpy(&p, static_cast<uint8_t *>(AddressToPointer(rec_.parameters, 16)) + 4, sizeof p);
        return p;
    }

    void SetArea(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t planes) {
        // HostRect runs top, left, bottom, right, whereas RECT runs left, top, right, bottom.
        // Mixing the two orders compiles without complaint.
        rec_.filterRect = HostRect{top, left, bottom, right};
        rec_.planes = planes;
    }

    static HINSTANCE instance_;
    FilterRecord rec_;
    HWND owner_ = 0;
    std::unique_ptr<Block> platform_;
};

HINSTANCE ShellTest::instance_ = 0;

bool SameRect(const HostRect &a, const HostRect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// True only for four zeros, which is the shell's end signal. A rectangle without columns, such as
// {0, 5, 1, 5}, is not Empty and still stands for a row to be processed.
bool Empty(const HostRect &r) { return SameRect(r, HostRect{0, 0, 0, 0}); }

/* ---- Dispatch ------------------------------------------------------------ */

TEST_F(ShellTest, UnknownSelectorsAreRejectedAndTouchNothing) {
    for (int16_t selector : {6, -1, 100, -30100, 32767}) {
        FilterRecord before = rec_;
        EXPECT_EQ(Call(selector), resultBadSelector) << "Dispatch, selector " << selector;
        EXPECT_EQ(std::memcmp(&before, &rec_, sizeof rec_), 0) << selector;
    }
}

TEST_F(ShellTest, PrepareAndFinishReportOkAndChangeNothing) {
    // Nonzero values, so that a selector which cleared these fields would be caught by the
    // comparison.
    rec_.bufferSpace = 1234;
    rec_.maxSpace = 5678;
    for (int16_t selector : {selectorPrepare, selectorFinish}) {
        FilterRecord before = rec_;
        EXPECT_EQ(Call(selector), resultOK);
        EXPECT_EQ(std::memcmp(&before, &rec_, sizeof rec_), 0);
    }
}

TEST_F(ShellTest, EachCallFindsItsOwnRecord) {
    FilterRecord second;
    std::memset(&second, 0, sizeof second);
    // The two areas differ in their rows and planes, so a call that worked on the wrong record
    // would give the wrong rectangle.
    second.filterRect = HostRect{5, 0, 6, 3};
    second.planes = 2;
    SetArea(0, 0, 1, 3, 1);
    EXPECT_EQ(Call(selectorStart), resultOK);
    int16_t result = 9;
    ENTRYPOINT1(selectorStart, &second, nullptr, &result);
    EXPECT_EQ(result, resultOK);
    EXPECT_TRUE(SameRect(second.inRect, HostRect{5, 0, 6, 3}));
    EXPECT_TRUE(SameRect(rec_.inRect, HostRect{0, 0, 1, 3}));
    // The entry point points gStuff at the record of the latest call. The services find the host
    // through it, so it must be set anew on each call.
    EXPECT_EQ(gStuff, &second);
}

/* ---- Start and the pass frame -------------------------------------------- */

TEST_F(ShellTest, StartRequestsTheFirstRowWithAllPlanes) {
    SetArea(7, 3, 20, 40, 4);
    EXPECT_EQ(Call(selectorStart), resultOK);
    SCOPED_TRACE("DoStart");
    // Only row 7 of rows 7 to 19 is asked for, as bottom is exclusive: {7, 3, 8, 40}. Four planes
    // give the inclusive range 0 to 3.
    EXPECT_TRUE(SameRect(rec_.inRect, HostRect{7, 3, 8, 40}));
    EXPECT_TRUE(SameRect(rec_.outRect, rec_.inRect));
    EXPECT_EQ(rec_.inLoPlane, 0);
    EXPECT_EQ(rec_.inHiPlane, 3);
    EXPECT_EQ(rec_.outLoPlane, 0);
    EXPECT_EQ(rec_.outHiPlane, 3);
    // Start neither draws from the generator nor asks about an abort; both are left to Continue.
    EXPECT_EQ(randomState, 1u);
    EXPECT_EQ(gAbortCalls, 0);
}

TEST_F(ShellTest, StartOnAnAreaWithoutRowsGivesTheEndSignal) {
    SetArea(10, 0, 10, 5, 3);
    // Filled beforehand so that the zeros checked below must have been written by Start and are
    // not left over from SetUp.
    rec_.inRect = HostRect{1, 2, 3, 4};
    EXPECT_EQ(Call(selectorStart), resultOK);
    EXPECT_TRUE(Empty(rec_.inRect));
    EXPECT_TRUE(Empty(rec_.outRect));
}

TEST_F(ShellTest, PlaneCountsOutsideOneTo128AreRefused) {
    for (int16_t planes : {0, -3, 129, 200}) {
        SetArea(0, 0, 2, 5, planes);
        EXPECT_EQ(Call(selectorStart), resultBadRecord) << "DoStart, planes " << planes;
        EXPECT_TRUE(Empty(rec_.outRect));
    }
    // The upper limit is inclusive: 128 planes pass and 129 do not.
    SetArea(0, 0, 2, 5, 128);
    EXPECT_EQ(Call(selectorStart), resultOK);
}

/* Runs Start and every Continue over an image held by the test, as a host
   does, and returns the number of Continue calls. */
int RunOverImage(ShellTest *, FilterRecord &rec, std::vector<uint8_t> &image, int width, int16_t planes,
                 const std::function<int16_t(int16_t)> &call) {
    EXPECT_EQ(call(selectorStart), resultOK);
    int calls = 0;
    // Start and each Continue leave the next wanted row in outRect, and four zeros end the run.
    // Even a row without columns gets its Continue call.
    while (!Empty(rec.outRect)) {
        int16_t top = rec.outRect.top, left = rec.outRect.left, right = rec.outRect.right;
        uint32_t bytes = right > left ? static_cast<uint32_t>(right - left) * planes : 0;
        // A row without columns still gets a one-byte block, so that outData holds a real address.
        Block buffer(bytes == 0 ? 1 : bytes);
        // Found before the call, because Continue moves outRect on to the next row and the result
        // must go back to this one. With width 23, 3 planes, top 2 and left 4 the offset is (2 *
        // 23 + 4) * 3 = 150.
        uint8_t *row = image.data() + (static_cast<size_t>(top) * width + left) * planes;
        std::memcpy(buffer.data, row, bytes);
        rec.outData = buffer.address;
        EXPECT_EQ(call(selectorContinue), resultOK);
        std::memcpy(row, buffer.data, bytes);
        // Stops the loop if the shell never gives the end signal, so the test fails on its count
        // instead of hanging.
        if (++calls > 10000) break;
    }
    return calls;
}

TEST_F(ShellTest, ContinueFiltersEachRowOfTheAreaAndReportsProgress) {
    const int width = 23, height = 9;
    const int16_t planes = 3;
    std::vector<uint8_t> image(width * height * planes);
    uint32_t seed = 5;
    // Uses a seed of its own, so making the image does not advance the shell's randomState.
    for (auto &b : image) b = static_cast<uint8_t>(kernels::NextRandom(seed));
    for (int16_t direction = 0; direction < 2; ++direction) {
        for (int16_t method = 0; method < 3; ++method) {
            SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(direction));
            if (rec_.parameters != 0) DisposHandle(rec_.parameters);
            GiveParameters(method, direction);
            std::vector<uint8_t> ours = image, expected = image;
            gProgress.clear();
            // The generator is not reset between combinations: each run starts where the last one
            // stopped, and the reference kernel advances this copy in step with the shell.
            uint32_t state = randomState;
            SetArea(2, 4, 7, 20, planes);
            int calls = RunOverImage(this, rec_, ours, width, planes, [&](int16_t s) { return Call(s); });
            EXPECT_EQ(calls, 5) << "the pass frame's row advance";
            // The reference gets the same five rows, 16 pixels each from column 4 (20 - 4). The
            // whole images are then compared, so a change outside the area fails as well.
            for (int y = 2; y < 7; ++y)
                kernels::ReferenceKernel(method, direction)(&expected[(y * width + 4) * planes], 16, planes, state);
            EXPECT_EQ(ours, expected) << "DoContinue's pass against the reference kernel";
            EXPECT_EQ(randomState, state) << "one draw per start";
            // A report gives the rows finished before the current one, so five rows end at 4 of 5
            // and no 5 of 5 is ever sent.
            std::vector<std::pair<int32_t, int32_t>> progress = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
            EXPECT_EQ(gProgress, progress) << "UpdateProgress from the pass frame";
        }
    }
}

/* Areas of every shape: a Continue per row with its progress report, one
   draw per column of each row, and no pixel changed where no walk can make
   a step. */
TEST_F(ShellTest, ContinueOverAreasOfEveryShape) {
    struct Case {
        const char *name;
        int16_t top, left, bottom, right;
        int16_t windType, direction;
        // Rows times columns: one row of four columns draws 4 times, three rows of one column draw
        // 3 times, and areas without columns do not draw.
        int draws;  // random draws over the whole run
        bool unchanged;
    } cases[] = {
        {"one row", 0, 0, 1, 4, 0, 1, 4, false},
        {"one column: a draw per row, no step", 0, 3, 3, 4, 1, 0, 3, true},
        {"no columns", 0, 5, 3, 5, 2, 0, 0, true},
        {"right edge left of the left one", 0, 6, 3, 2, 2, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (rec_.parameters != 0) DisposHandle(rec_.parameters);
        GiveParameters(c.windType, c.direction);
        // Each case starts from state 1 so that its draw count can be checked on its own with
        // SkipRandom.
        randomState = 1;
        gProgress.clear();
        // Bright pixels ahead of dark ones, so that any walk that may step does.
        std::vector<uint8_t> image(10 * 3);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 2 == 0 ? 250 : 5);
        const std::vector<uint8_t> before = image;
        SetArea(c.top, c.left, c.bottom, c.right, 1);
        const int rows = c.bottom - c.top;
        EXPECT_EQ(RunOverImage(this, rec_, image, 10, 1, [&](int16_t sel) { return Call(sel); }), rows)
            << "a Continue per row";
        std::vector<std::pair<int32_t, int32_t>> progress;
        for (int row = 0; row < rows; ++row) progress.emplace_back(row, rows);
        EXPECT_EQ(gProgress, progress) << "UpdateProgress from the pass frame";
        EXPECT_EQ(randomState, kernels::SkipRandom(1, static_cast<uint64_t>(c.draws))) << "a draw per column";
        // Works both ways: the first case must change some pixel, and the others must change none.
        EXPECT_EQ(image == before, c.unchanged);
    }
}

TEST_F(ShellTest, CancelLeavesRowRequestAndGeneratorAsTheyWere) {
    GiveParameters(1, 1);
    SetArea(0, 0, 4, 8, 1);
    ASSERT_EQ(Call(selectorStart), resultOK);
    Block buffer(8);
    for (int i = 0; i < 8; ++i) buffer.data[i] = static_cast<uint8_t>(200 - i * 20);
    std::vector<uint8_t> before(buffer.data, buffer.data + 8);
    rec_.outData = buffer.address;
    // Set after Start, so the very first Continue meets the abort.
    gAbortAnswer = 1;
    // Copied after outData is set, so the comparison covers the whole record, including the row
    // request. A host could therefore repeat the same Continue later.
    FilterRecord recBefore = rec_;
    EXPECT_EQ(Call(selectorContinue), resultCancelled) << "TestAbort in the pass frame";
    EXPECT_EQ(std::memcmp(&recBefore, &rec_, sizeof rec_), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + 8), before);
    EXPECT_EQ(randomState, 1u);
    // The abort question comes before the progress report, the draws and any pixel work, so a
    // cancelled row leaves no trace.
    EXPECT_TRUE(gProgress.empty());
}

TEST_F(ShellTest, RowBufferShorterThanTheRowIsRefusedUntouched) {
    GiveParameters(1, 1);
    SetArea(0, 0, 2, 10, 3);
    ASSERT_EQ(Call(selectorStart), resultOK);
    Block shortBuffer(29);  // the row needs 30 bytes
    // A second block that would show bytes written past the end of the short one, should the two
    // lie close together.
    Block neighbour(64);
    std::memset(shortBuffer.data, 250, 29);
    // One pixel brighter than the rest gives a walk something to smear, so byte 1 staying 250
    // shows that the row was not filtered in part.
    shortBuffer.data[0] = 255;
    std::memset(neighbour.data, 0, 64);
    rec_.outData = shortBuffer.address;
    EXPECT_EQ(Call(selectorContinue), resultBadRecord);
    EXPECT_EQ(shortBuffer.data[1], 250);
    EXPECT_EQ(std::vector<uint8_t>(neighbour.data, neighbour.data + 64), std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(Empty(rec_.outRect)) << "the run ends";
    // A pointer into no block at all, and the null pointer.
    for (FarAddr bad : {FarAddr{0}, FarAddr{0xFFFFFF00u}}) {
        // The refused run emptied the rectangles, so each bad address needs a new Start, which
        // asks for the first row again from the unchanged filterRect.
        ASSERT_EQ(Call(selectorStart), resultOK);
        rec_.outData = bad;
        EXPECT_EQ(Call(selectorContinue), resultBadRecord);
    }
}

TEST_F(ShellTest, MissingOrOutOfRangeParametersEndTheRun) {
    struct Case {
        const char *name;
        bool give;
        int16_t windType, direction;
    } cases[] = {{"no block", false, 0, 0},
                 {"method 3", true, 3, 0},
                 {"method -1", true, -1, 1},
                 {"direction 2", true, 0, 2},
                 {"direction -1", true, 2, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (rec_.parameters != 0) DisposHandle(rec_.parameters);
        // Cleared after the disposal, both to give the "no block" case its null and to keep the
        // next round from disposing of the same address again.
        rec_.parameters = 0;
        if (c.give) GiveParameters(c.windType, c.direction);
        SetArea(0, 0, 3, 4, 1);
        // Start succeeds even with missing or bad parameters. They are judged only when the first
        // row is processed.
        ASSERT_EQ(Call(selectorStart), resultOK);
        Block buffer(4);
        buffer.data[0] = 200;
        rec_.outData = buffer.address;
        EXPECT_EQ(Call(selectorContinue), resultBadParameters) << "DoContinue";
        EXPECT_TRUE(Empty(rec_.inRect));
        EXPECT_TRUE(Empty(rec_.outRect));
        // The block starts zeroed and only byte 0 is bright, so a nonzero byte 1 would mean that
        // the row was filtered before the parameters were refused.
        EXPECT_EQ(buffer.data[1], 0);
        EXPECT_EQ(randomState, 1u);
    }
    // A handle whose master pointer points nowhere.
    if (rec_.parameters != 0) DisposHandle(rec_.parameters);
    GiveParameters(0, 0);
    uint8_t *p = static_cast<uint8_t *>(AddressToPointer(rec_.parameters, 4));
    FarAddr nowhere = 0x7FFFFFF0u;
    // Only the master pointer inside the block is spoiled; rec_.parameters itself still names a
    // real block. The shell therefore has to check the second step of the lookup too.
    std::memcpy(p, &nowhere, 4);
    SetArea(0, 0, 3, 4, 1);
    ASSERT_EQ(Call(selectorStart), resultOK);
    EXPECT_EQ(Call(selectorContinue), resultBadParameters);
}

TEST_F(ShellTest, InputBufferContentsDoNotMatter) {
    GiveParameters(0, 1);
    std::vector<uint8_t> results[2];
    for (int run = 0; run < 2; ++run) {
        // Both runs need the same draws, or their results could differ for a reason other than the
        // input buffer.
        randomState = 1;
        SetArea(0, 0, 1, 6, 1);
        ASSERT_EQ(Call(selectorStart), resultOK);
        Block out(6), in(6);
        const uint8_t row[] = {250, 1, 2, 200, 3, 4};
        std::memcpy(out.data, row, 6);
        std::memset(in.data, run == 0 ? 0 : 255, 6);
        rec_.outData = out.address;
        // The first run has no input buffer at all and the second has one full of 255. The pass
        // works in place on outData, so both must give the same row.
        rec_.inData = run == 0 ? 0 : in.address;
        ASSERT_EQ(Call(selectorContinue), resultOK);
        results[run].assign(out.data, out.data + 6);
    }
    EXPECT_EQ(results[0], results[1]);
}

/* ---- Services ------------------------------------------------------------ */

TEST_F(ShellTest, RandomContinuesAcrossRunsFromTheLoadState) {
    // The first two draws from state 1, which SetUp sets. They fix the exact sequence, while the
    // loop below checks only the range 0 to 32767.
    EXPECT_EQ(Random(), 41);
    EXPECT_EQ(Random(), 18467);
    for (int i = 0; i < 100000; ++i) {
        int16_t r = Random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST_F(ShellTest, SecondRunContinuesTheSequence) {
    GiveParameters(1, 1);
    std::vector<uint8_t> first(8 * 4), second(8 * 4);
    for (size_t i = 0; i < first.size(); ++i) first[i] = second[i] = static_cast<uint8_t>(i * 29);
    SetArea(0, 0, 4, 8, 1);
    RunOverImage(this, rec_, first, 8, 1, [&](int16_t s) { return Call(s); });
    // Four rows of eight columns take 32 draws. The second run ends at 64, which shows that Start
    // does not seed the generator again.
    EXPECT_EQ(randomState, kernels::SkipRandom(1, 32));
    RunOverImage(this, rec_, second, 8, 1, [&](int16_t s) { return Call(s); });
    EXPECT_EQ(randomState, kernels::SkipRandom(1, 64));
}

TEST_F(ShellTest, ProgressIsPassedThroughUnchanged) {
    // Called directly and not through the entry point, so the test must itself set the record in
    // which UpdateProgress finds the host's procedure.
    gStuff = &rec_;
    UpdateProgress(3, 10);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{3, 10}}), gProgress);
}

TEST_F(ShellTest, NewHandleLeavesNothingWhenTheBlockCannotBeHad) {
    int blocks = GlobalBlockCount();
    // Here the allocation succeeds and the lock fails, so NewHandle has to free the block it
    // already has. The unchanged count shows that it does. The second failure comes earlier, when
    // there is nothing to free.
    KernelFailNext(KERNEL_FAIL_LOCK, 1);
    EXPECT_EQ(NewHandle(16), 0u);
    EXPECT_EQ(GlobalBlockCount(), blocks);
    KernelFailNext(KERNEL_FAIL_ALLOC, 1);
    EXPECT_EQ(NewHandle(16), 0u);
    EXPECT_EQ(GlobalBlockCount(), blocks);
    FarAddr h = NewHandle(16);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(GlobalBlockCount(), blocks + 1);
    // Zero and an address in no block are both ignored, so neither call may lower the block count.
    DisposHandle(0);
    DisposHandle(0xFFFFFFF0u);
    EXPECT_EQ(GlobalBlockCount(), blocks + 1);
    DisposHandle(h);
    EXPECT_EQ(GlobalBlockCount(), blocks);
}

TEST_F(ShellTest, LibMainAndWepAnswerOne) {
    int unlocks = KernelUnlockSegmentCalls();
    EXPECT_EQ(LibMain(instance_, 0, 0, nullptr), 1);
    EXPECT_EQ(KernelUnlockSegmentCalls(), unlocks);
    // With nonzero segment and heap arguments LibMain unlocks the segment once; with zeros, as in
    // the call above, it does not.
    EXPECT_EQ(LibMain(instance_, 7, 4096, nullptr), 1);
    EXPECT_EQ(KernelUnlockSegmentCalls(), unlocks + 1);
    EXPECT_EQ(hDllInstance, instance_);
    for (int16_t n : {0, 1, -1, 32767}) EXPECT_EQ(WEP(n), 1);
}

/* ---- The parameters dialog ----------------------------------------------- */

/* Plays its steps; on opening records which buttons are marked. */
class Recorder : public testsupport::ScriptedInput {
public:
    void opened(HWND dialog) override {
        openedCount++;
        marked.clear();
        // The marks are read before any step is played, so they show what the dialog procedure set
        // on opening. The ids are tried in ascending order, and the expected lists must be written
        // in the same order.
        for (int id : {100, 101, 102, 201, 202})
            if (IsDlgButtonChecked(dialog, id)) marked.push_back(id);
        RECT r;
        GetWindowRect(dialog, &r);
        rect = r;
    }
    void closed(HWND) override { closedCount++; }
    bool next(HWND dialog, user::DialogEvent &event) override {
        // Also counts the request that finds the script used up. That extra request is how the
        // About test tells a box that stayed open from one that closed.
        nextCalls++;
        return testsupport::ScriptedInput::next(dialog, event);
    }
    std::vector<int> marked;
    RECT rect{};
    int openedCount = 0, closedCount = 0, nextCalls = 0;
};

/* What the user does in the parameters dialog, what DoParameters answers,
   which buttons WindDlgProc marks when the dialog opens and what it stores. */
TEST_F(ShellTest, ParametersDialogShowsAndStoresTheChoice) {
    struct Case {
        const char *name;
        bool give;  // the host already holds a block with these values
        int16_t windType, direction;
        std::function<void(Recorder &)> script;
        int16_t result;
        std::vector<int> marked;
        int16_t storedType, storedDirection;
    } cases[] = {
        {"first call, OK keeps the defaults",
         false,
         0,
         0,
         [](Recorder &r) { r.clickControl(IDOK); },
         resultOK,
         {100, 201},
         0,
         0},
        {"Cancel keeps the record",
         true,
         0,
         0,
         [](Recorder &r) { r.clickControl(102).clickControl(202).clickControl(IDCANCEL); },
         resultCancelled,
         {100, 201},
         0,
         0},
        {"Escape is Cancel",
         true,
         1,
         1,
         [](Recorder &r) { r.clickControl(100).key(user::KeyEscape); },
         resultCancelled,
         {101, 202},
         1,
         1},
        {"OK stores the choice",
         true,
         0,
         0,
         [](Recorder &r) { r.clickControl(102).clickControl(202).clickControl(IDOK); },
         resultOK,
         {100, 201},
         2,
         1},
        {"the dialog opens with the last choice",
         true,
         2,
         1,
         [](Recorder &r) { r.key(user::KeyEnter); },
         resultOK,
         {102, 202},
         2,
         1},
        {"mnemonics choose the buttons",
         true,
         0,
         0,
         [](Recorder &r) { r.key('b', true).key('r', true).key(user::KeyEnter); },
         resultOK,
         {100, 201},
         1,
         1},
        // Values the dialog never writes mark no button; OK then reads the
        // last button of each group as chosen.
        {"out of range values open unmarked",
         true,
         7,
         5,
         [](Recorder &r) { r.clickControl(IDOK); },
         resultOK,
         {},
         2,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (rec_.parameters != 0) DisposHandle(rec_.parameters);
        rec_.parameters = 0;
        if (c.give) GiveParameters(c.windType, c.direction);
        // Taken after GiveParameters, so a block the host already holds is in the baseline and
        // only one made by the shell adds to it.
        const int blocks = GlobalBlockCount();
        Recorder input;
        c.script(input);
        user::SetDialogInputSource(&input);
        EXPECT_EQ(Call(selectorParameters), c.result) << "DoParameters";
        EXPECT_EQ(input.marked, c.marked) << "WindDlgProc on WM_INITDIALOG";
        ASSERT_NE(rec_.parameters, 0u) << "DoParameters";
        EXPECT_EQ(GlobalBlockCount(), blocks + (c.give ? 0 : 1)) << "DoParameters reuses a block the host holds";
        // Checked after Cancel as well: the clicks made before it must not have reached the block.
        const TParameters p = Parameters();
        EXPECT_EQ(p.WindType, c.storedType) << "WindDlgProc on OK";
        EXPECT_EQ(p.Direction, c.storedDirection) << "WindDlgProc on OK";
        // Every step was used, so the dialog did not close before the script got to its last one.
        EXPECT_EQ(input.remaining(), 0);
    }
}

TEST_F(ShellTest, FirstParametersCallMakesAHandleBlockWithTheDefaults) {
    Recorder input;
    input.clickControl(IDOK);
    user::SetDialogInputSource(&input);
    ASSERT_EQ(Call(selectorParameters), resultOK);
    // The handle format: a 16-byte block whose first 4 bytes point at byte 4.
    FarAddr master;
    std::memcpy(&master, AddressToPointer(rec_.parameters, 4), 4);
    EXPECT_EQ(master, rec_.parameters + 4) << "DoParameters";
    // The 4-byte master pointer and the values after it share this one block of 16 bytes.
    EXPECT_EQ(GlobalSize(GlobalHandle(rec_.parameters)), 16u) << "NewHandle";
    TParameters p = Parameters();
    EXPECT_EQ((std::vector<int16_t>{p.WindType, p.MChOn, p.RChOn, p.GChOn, p.BChOn, p.Direction}),
              (std::vector<int16_t>{0, 1, 1, 1, 1, 0}))
        << "DoParameters";
}

TEST_F(ShellTest, NoMemoryForTheBlockShowsNoDialog) {
    Recorder input;
    input.clickControl(IDOK);
    user::SetDialogInputSource(&input);
    // Must stand right before the call, since it makes the next allocation fail, whoever asks for
    // it.
    KernelFailNext(KERNEL_FAIL_ALLOC, 1);
    EXPECT_EQ(Call(selectorParameters), resultOutOfMemory);
    EXPECT_EQ(rec_.parameters, 0u);
    // A click on OK was waiting, yet no dialog opened: the block is made first, so a failure never
    // costs the user a choice already made.
    EXPECT_EQ(input.openedCount, 0);
}

TEST_F(ShellTest, DialogThatCannotRunCountsAsCancelled) {
    GiveParameters(1, 1);
    // Without an input source the dialog cannot run. The shell reports that as a cancel and leaves
    // the stored values alone.
    user::SetDialogInputSource(nullptr);
    EXPECT_EQ(Call(selectorParameters), resultCancelled);
    EXPECT_EQ(Parameters().WindType, 1);
    // A module instance without the template.
    hDllInstance = 0;
    Recorder input;
    input.clickControl(IDOK);
    user::SetDialogInputSource(&input);
    EXPECT_EQ(Call(selectorParameters), resultCancelled);
    EXPECT_EQ(input.openedCount, 0);
}

TEST_F(ShellTest, ParametersDialogIsCentredInTheUpperThirdOfTheOwner) {
    DestroyWindow(owner_);
    // The insets of 10, 20, 10 and 10 leave a client area from (100, 100) to (500, 400), so 400 by
    // 300 pixels. TearDown destroys this window through owner_.
    owner_ = CreateTopLevelWindow("host", RECT{90, 80, 510, 410}, 10, 20, 10, 10);
    reinterpret_cast<PlatformData *>(platform_->data)->hwnd = owner_;
    Recorder input;
    input.clickControl(IDOK);
    user::SetDialogInputSource(&input);
    EXPECT_EQ(Call(selectorParameters), resultOK);
    int16_t w = input.rect.right - input.rect.left, h = input.rect.bottom - input.rect.top;
    // The dialog's size comes from its template, so it is measured and not assumed. Half of the
    // free width goes to the left, but only a third of the free height goes above.
    EXPECT_EQ(input.rect.left, (400 - w) / 2 + 100);
    EXPECT_EQ(input.rect.top, (300 - h) / 3 + 100);
}

/* ---- The About box ------------------------------------------------------- */

TEST_F(ShellTest, AboutClosesOnEnterAndOnAClickButNotOnEscape) {
    AboutRecord about;
    // Everything except the platform address is filled with junk, so the About call must not rely
    // on any other field.
    std::memset(&about, 0xEE, sizeof about);
    about.platform = platform_->address;
    struct Case {
        const char *name;
        std::function<void(Recorder &)> script;
        int stepsLeft;  // steps still unplayed when the box closed
        bool closedByScript;
    } cases[] = {
        {"Enter", [](Recorder &r) { r.key(user::KeyEnter).key(user::KeyEnter); }, 1, true},
        {"click", [](Recorder &r) { r.clickAt(10, 10).key(user::KeyEnter); }, 1, true},
        {"Escape", [](Recorder &r) { r.key(user::KeyEscape); }, 0, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder input;
        c.script(input);
        user::SetDialogInputSource(&input);
        int16_t result = 5;
        // Called directly because Call() always passes the filter record, while this selector
        // takes an AboutRecord.
        ENTRYPOINT1(selectorAbout, &about, nullptr, &result);
        EXPECT_EQ(result, resultOK);
        EXPECT_EQ(input.openedCount, 1);
        EXPECT_EQ(input.closedCount, 1);
        // Enter and the click each have a second step queued. One step left over proves that the
        // first one closed the box.
        EXPECT_EQ(input.remaining(), c.stepsLeft);
        // Escape leaves the box open: the manager asks for more input, and
        // the box only goes when the script runs out.
        EXPECT_EQ(input.nextCalls, c.closedByScript ? 1 : 2);
    }
}

/* ---- CenterWindow -------------------------------------------------------- */

/* A dialog with no controls whose client area is width x height pixels,
   owned by `owner`; its procedure centres it with `how` and records where
   it went. */
RECT CentreDialog(HWND owner, int16_t width, int16_t height, uint16_t how) {
    std::vector<uint8_t> t;
    // Builds the template as 16-bit values with the low byte first, and u32 puts its low word
    // first. The order of the calls below is the binary layout of the template, so none may be
    // moved.
    auto u16 = [&](uint16_t v) { t.push_back(v & 0xFF), t.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(WS_POPUP);  // style
    u32(0);  // extended style
    u16(0);  // no controls
    // Position 0, 0, then the size in dialog units, two pixels to a unit here: 200 by 90 pixels
    // becomes 100 by 45. An odd pixel size would lose one pixel, so the cases use even sizes.
    u16(0), u16(0), u16(static_cast<uint16_t>(width / 2)), u16(static_cast<uint16_t>(height / 2));
    u16(0), u16(0), u16(0);  // no menu, class or title
    // A lambda used as a DLGPROC cannot capture, so the flags and the result pass through statics.
    // They must be set before the dialog runs, and calls must not nest.
    static uint16_t sHow;
    static RECT sRect;
    sHow = how;
    DLGPROC proc = [](HWND dlg, uint16_t msg, uint16_t, int32_t) -> int16_t {
        if (msg == WM_INITDIALOG) {
            // The position is read after centring and before EndDialog, while the window still
            // exists. Ending here also means that the dialog never waits for input.
            CenterWindow(dlg, sHow);
            GetWindowRect(dlg, &sRect);
            EndDialog(dlg, 1);
        }
        return 0;
    };
    testsupport::ScriptedInput none;
    // The empty script only lets the dialog run. The earlier source is put back afterwards, since
    // it is shared by all dialogs.
    user::DialogInputSource *previous = user::SetDialogInputSource(&none);
    DialogBoxIndirect(0, t.data(), static_cast<uint32_t>(t.size()), owner, proc);
    user::SetDialogInputSource(previous);
    return sRect;
}

TEST_F(ShellTest, CenterWindowPlacesOverTheReferenceRectangle) {
    // In these cases bit 0x0001 centres horizontally and 0x0002 vertically, 0x0010 puts a third of
    // the free height above instead of half, and 0x0100 measures against the whole owner window
    // and not its client area.
    struct Case {
        const char *name;
        // {90, 80, 510, 410} has the client area (100, 100) to (500, 400). For 200 by 90, x is 100
        // + 200 / 2 = 200, and y is 100 + 210 / 3 = 170, or 100 + 210 / 2 = 205 with halves.
        // Against the whole window, both come to 200.
        RECT ownerWindow;  // client area inset by 10 left/right, 20 top, 10 bottom
        int16_t width, height;
        uint16_t how;
        // Expected corner after the limits, or -1 for an axis that must not move. For the owner at
        // 490 the centred x is 600, pulled back to 640 - 200 = 440; a width of 800 would give -160
        // and stops at 0. Near the bottom, y 546 becomes 480 - 90 = 390. A negative x that comes
        // from the owner's own position, such as -200, is kept.
        int16_t x, y;
    } cases[] = {
        {"client area, upper third", {90, 80, 510, 410}, 200, 90, 0x0013, 200, 170},
        {"client area, halves", {90, 80, 510, 410}, 200, 90, 0x0003, 200, 205},
        {"whole window, halves", {90, 80, 510, 410}, 200, 90, 0x0103, 200, 200},
        {"wider than the parent: left edge", {90, 80, 290, 410}, 300, 90, 0x0013, 100, 170},
        {"past the right screen edge", {490, 0, 910, 130}, 200, 90, 0x0013, 440, 23},
        {"wider than the screen: x 0", {490, 0, 910, 130}, 800, 90, 0x0013, 0, 23},
        {"past the bottom edge", {0, 400, 400, 900}, 200, 90, 0x0013, 100, 390},
        {"left of the screen stays negative", {-310, 0, 110, 130}, 200, 90, 0x0013, -200, 23},
        {"horizontal only", {90, 80, 510, 410}, 200, 90, 0x0001, 200, -1},
        {"vertical only", {90, 80, 510, 410}, 200, 90, 0x0012, -1, 170},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner = CreateTopLevelWindow("owner", c.ownerWindow, 10, 20, 10, 10);
        // With no flags CenterWindow leaves the dialog where it opened, which gives the expected
        // value for an axis marked -1.
        RECT unmoved = CentreDialog(owner, c.width, c.height, 0);
        RECT r = CentreDialog(owner, c.width, c.height, c.how);
        SCOPED_TRACE("CenterWindow");
        EXPECT_EQ(r.left, c.x == -1 ? unmoved.left : c.x);
        EXPECT_EQ(r.top, c.y == -1 ? unmoved.top : c.y);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        DestroyWindow(owner);
    }
}

TEST_F(ShellTest, CenterWindowWithoutOwnerUsesTheDesktop) {
    // Without an owner the 640 by 480 screen is the reference: (640 - 200) / 2 = 220 and (480 -
    // 90) / 2 = 195.
    RECT r = CentreDialog(0, 200, 90, 0x0003);
    EXPECT_EQ(r.left, 220);
    EXPECT_EQ(r.top, 195);
}

}  // namespace
