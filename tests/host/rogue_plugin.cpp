/*
 * A filter plug-in for the host's tests.  ROGUE_MODE picks its behaviour:
 *   invert   (default) inverts every requested byte, two rows per request
 *   plane1   inverts only plane 1, one row per request
 *   repeat   asks for the same row again after the first
 *   outside  asks for a column past the image's right edge
 *   planes   asks for one plane more than the image has
 *   fail     answers Continue with resultBadRecord
 *   cancel   answers Continue with resultCancelled
 * Continue also checks that inData holds the same bytes as outData, as the
 * host promises, and fails with -1 when not.  With ROGUE_TOUCH=PATH the
 * first Continue creates the file PATH ("intruder"), as another program
 * might while the host works.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "platform/kernel.h"
#include "platform/user.h"
#include "windq7/filter.h"

namespace {

HINSTANCE gInstance = 0;

__attribute__((constructor)) void Startup() {
    ModuleLoadContext context;
    KernelGetLoadContext(&context);
    gInstance = context.instance;
    KernelSetLoadResult(1);
}

int16_t RogueDlgProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t) {
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dialog, int16_t(wParam));
        return 1;
    }
    return message == WM_COMMAND ? 1 : 0;
}

std::string Mode() {
    const char *mode = std::getenv("ROGUE_MODE");
    return mode ? mode : "invert";
}

int16_t RowsPerRequest() { return Mode() == "invert" ? 2 : 1; }

/* Asks for rows from `top`, or gives the end signal past the last row. */
void Request(FilterRecord &r, int top) {
    HostRect rect = {0, 0, 0, 0};
    if (top < r.filterRect.bottom) {
        rect = r.filterRect;
        rect.top = int16_t(top);
        rect.bottom = int16_t(std::min(top + RowsPerRequest(), int(r.filterRect.bottom)));
        if (Mode() == "outside") rect.right = int16_t(rect.right + 1);
    }
    r.inRect = rect;
    r.outRect = rect;
    int16_t lo = 0, hi = int16_t(r.planes - 1);
    if (Mode() == "plane1") lo = hi = 1;
    if (Mode() == "planes") hi = r.planes;
    r.inLoPlane = r.outLoPlane = lo;
    r.inHiPlane = r.outHiPlane = hi;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, void *stuff, int32_t *,
                                                                    int16_t *result) {
    *result = resultOK;
    if (selector == selectorAbout) return;
    FilterRecord &r = *static_cast<FilterRecord *>(stuff);
    const PlatformData *platform =
        static_cast<const PlatformData *>(AddressToPointer(r.platformData, sizeof(PlatformData)));
    switch (selector) {
    case selectorParameters:
        if (!platform || DialogBox(gInstance, MAKEINTRESOURCE(16001), platform->hwnd, RogueDlgProc) != IDOK) {
            *result = resultCancelled;
        }
        break;
    case selectorStart:
        Request(r, r.filterRect.top);
        break;
    case selectorContinue: {
        if (Mode() == "fail") {
            *result = resultBadRecord;
            return;
        }
        if (Mode() == "cancel") {
            *result = resultCancelled;
            return;
        }
        if (const char *touch = std::getenv("ROGUE_TOUCH")) {
            int fd = open(touch, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                if (write(fd, "intruder", 8) != 8) *result = -1;
                close(fd);
            }
        }
        uint32_t bytes = uint32_t(r.outRect.bottom - r.outRect.top) * uint32_t(r.outRect.right - r.outRect.left) *
                         uint32_t(r.outHiPlane - r.outLoPlane + 1);
        uint8_t *out = static_cast<uint8_t *>(AddressToPointer(r.outData, bytes));
        const uint8_t *in = static_cast<const uint8_t *>(AddressToPointer(r.inData, bytes));
        if (!out || !in || in == out || std::memcmp(in, out, bytes) != 0) {
            *result = -1;
            return;
        }
        for (uint32_t i = 0; i < bytes; ++i) out[i] = uint8_t(255 - out[i]);
        Request(r, Mode() == "repeat" ? r.outRect.top : r.outRect.bottom);
        break;
    }
    default:
        break;
    }
}
