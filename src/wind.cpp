/*
 * The effect: the entry point, the empty Prepare and Finish handlers, Start
 * (the first row request) and the six row passes.  Each pass is the same
 * frame around its method's row kernel: the cancel test, the progress
 * report, the row's random starts and walks, and the request for the next
 * row or the end signal.  The effect defines what effect.h declares and
 * uses nothing of the shell but shell_services.h.
 */
#include "effect.h"
#include "kernels/wind_kernels.h"
#include "platform/kernel.h"
#include "shell_services.h"

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, void *stuff, int32_t *data,
                                                                   int16_t *result) {
    Dispatch(selector, stuff, data, result);
}

void DoPrepare() {}

void DoFinish() {}

void EndRequests() {
    gStuff->inRect = HostRect{0, 0, 0, 0};
    gStuff->outRect = gStuff->inRect;
}

/* A plane count whose channel sums fit the walks' signed 16-bit sums. */
static bool PlanesSupported(int16_t planes) { return planes >= 1 && planes <= kernels::kMaxPlanes; }

void DoStart() {
    FilterRecord *fr = gStuff;
    // An area without rows has nothing to filter: end at once instead of
    // asking for a row outside it.
    if (fr->filterRect.top >= fr->filterRect.bottom) {
        EndRequests();
        return;
    }
    if (!PlanesSupported(fr->planes)) {
        gResult = resultBadRecord;
        EndRequests();
        return;
    }
    fr->inRect = fr->filterRect;
    fr->inRect.bottom = static_cast<int16_t>(fr->inRect.top + 1);
    fr->inLoPlane = 0;
    fr->outRect = fr->inRect;
    fr->outLoPlane = 0;
    fr->outHiPlane = static_cast<int16_t>(fr->planes - 1);
    fr->inHiPlane = fr->outHiPlane;
}

/* The frame shared by the six passes. */
static void RunPass(int16_t method, int16_t direction) {
    FilterRecord *fr = gStuff;

    if (TestAbort()) {
        gResult = resultCancelled;
        return;
    }
    UpdateProgress(static_cast<int32_t>(fr->inRect.top) - fr->filterRect.top,
                   static_cast<int32_t>(fr->filterRect.bottom) - fr->filterRect.top);

    int16_t mcount = static_cast<int16_t>(fr->filterRect.right - fr->filterRect.left);
    int16_t pc = fr->planes;
    if (!PlanesSupported(pc)) {
        gResult = resultBadRecord;
        EndRequests();
        return;
    }
    if (mcount > 0) {
        // The buffer must hold the whole row; a shorter one is refused
        // before a byte is touched.
        uint32_t rowBytes = static_cast<uint32_t>(mcount) * static_cast<uint32_t>(pc);
        auto *row = static_cast<uint8_t *>(AddressToPointer(fr->outData, rowBytes));
        if (row == nullptr) {
            gResult = resultBadRecord;
            EndRequests();
            return;
        }
        kernels::FastKernel(method, direction)(row, mcount, pc, randomState);
    }

    // Next row, or the end signal after the last one.  The test is made in
    // 32 bits so that a request at the top of the coordinate range ends too.
    int32_t next = static_cast<int32_t>(fr->inRect.top) + 1;
    if (next >= fr->filterRect.bottom) {
        fr->inRect = HostRect{0, 0, 0, 0};
    } else {
        fr->inRect.top = static_cast<int16_t>(next);
        fr->inRect.bottom = static_cast<int16_t>(fr->inRect.bottom + 1);
    }
    fr->outRect = fr->inRect;
}

void LWind() { RunPass(kernels::kWind, kernels::kLeft); }
void RWind() { RunPass(kernels::kWind, kernels::kRight); }
void LBlast() { RunPass(kernels::kBlast, kernels::kLeft); }
void RBlast() { RunPass(kernels::kBlast, kernels::kRight); }
void LSmear() { RunPass(kernels::kStagger, kernels::kLeft); }
void RSmear() { RunPass(kernels::kStagger, kernels::kRight); }
