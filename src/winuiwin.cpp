/*
 * The plug-in shell: dispatch of the host's selectors, load and unload, the
 * services the effect and the dialogs use (cancel test, progress, handle
 * blocks, random numbers), the parameters and About dialogs with
 * CenterWindow, and the Continue handler that picks the row pass.  The
 * shell reaches the effect only through effect.h.
 */
#include <cstring>

#include "effect.h"
#include "kernels/wind_kernels.h"
#include "shell.h"

#define WINDQ7_EXPORT __attribute__((visibility("default")))

uint16_t hDllInstance = 0;
FilterRecord *gStuff = nullptr;
int16_t gResult = resultOK;
uint32_t randomState = 1;

/* ---- Dispatch ------------------------------------------------------------ */

void Dispatch(int16_t selector, void *stuff, int32_t *data, int16_t *result) {
    (void)data;  // the host's long is never looked at
    gStuff = static_cast<FilterRecord *>(stuff);
    gResult = resultOK;
    switch (static_cast<uint16_t>(selector)) {
    case selectorAbout: DoAbout(); break;
    case selectorParameters: DoParameters(); break;
    case selectorPrepare: DoPrepare(); break;
    case selectorStart: DoStart(); break;
    case selectorContinue: DoContinue(); break;
    case selectorFinish: DoFinish(); break;
    default: gResult = resultBadSelector; break;
    }
    *result = gResult;
}

/* ---- Load and unload ----------------------------------------------------- */

int16_t LibMain(uint16_t hInstance, uint16_t wDataSegment, uint16_t wHeapSize, const char *lpszCmdLine) {
    (void)wDataSegment;
    (void)lpszCmdLine;
    // Initialising a local heap leaves the data segment locked; release it.
    if (wHeapSize != 0) UnlockSegment(0xFFFF);
    hDllInstance = hInstance;
    return 1;
}

extern "C" WINDQ7_EXPORT int16_t WEP(int16_t nParam) {
    (void)nParam;
    /* The only block the plug-in allocates belongs to the host: nothing to free. */
    return 1;
}

/* ---- Host services ------------------------------------------------------- */

uint8_t TestAbort() {
    // A record without a cancel routine can never ask to stop.
    auto abort = reinterpret_cast<AbortProc>(ProcFromAddress(gStuff->abortProc));
    return abort != nullptr ? abort() : 0;
}

void UpdateProgress(int32_t done, int32_t total) {
    auto progress = reinterpret_cast<ProgressProc>(ProcFromAddress(gStuff->progressProc));
    if (progress != nullptr) progress(done, total);
}

FarAddr NewHandle(int32_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(size));
    if (block == 0) return 0;
    void *p = GlobalLock(block);
    if (p == nullptr) {
        GlobalFree(block);
        return 0;
    }
    // The block stays locked for the rest of its life.
    return PointerToAddress(p);
}

void DisposHandle(FarAddr handle) {
    if (handle == 0) return;
    HGLOBAL block = GlobalHandle(handle);
    if (block == 0) return;
    GlobalUnlock(block);
    GlobalFree(block);
}

int16_t Random() { return kernels::NextRandom(randomState); }

TParameters *CurrentParameters() {
    FarAddr handle = gStuff->parameters;
    const void *master = AddressToPointer(handle, sizeof(FarAddr));
    if (master == nullptr) return nullptr;
    FarAddr data;
    std::memcpy(&data, master, sizeof data);
    return static_cast<TParameters *>(AddressToPointer(data, sizeof(TParameters)));
}

/* ---- CenterWindow -------------------------------------------------------- */

void CenterWindow(HWND hChild, uint16_t wHow) {
    HWND hParent = GetParent(hChild);
    if (hParent == 0) hParent = GetDesktopWindow();

    RECT rcParent;
    if (wHow & centerOnWindowRect) {
        GetWindowRect(hParent, &rcParent);
    } else {
        GetClientRect(hParent, &rcParent);
        POINT topLeft = {rcParent.left, rcParent.top};
        POINT bottomRight = {rcParent.right, rcParent.bottom};
        ClientToScreen(hParent, &topLeft);
        ClientToScreen(hParent, &bottomRight);
        SetRect(&rcParent, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }

    RECT rcChild;
    GetWindowRect(hChild, &rcChild);
    int16_t nWidth = static_cast<int16_t>(rcChild.right - rcChild.left);
    int16_t nHeight = static_cast<int16_t>(rcChild.bottom - rcChild.top);

    int16_t xOrigin = rcChild.left;
    if (wHow & centerHorizontal) {
        int16_t free = static_cast<int16_t>(rcParent.right - nWidth - rcParent.left);
        if (free < 0) free = 0;
        xOrigin = static_cast<int16_t>(free / 2 + rcParent.left);
        int16_t xScreen = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
        if (xOrigin + nWidth > xScreen) {
            xOrigin = static_cast<int16_t>(xScreen - nWidth);
            if (xOrigin < 0) xOrigin = 0;
        }
    }

    int16_t yOrigin = rcChild.top;
    if (wHow & centerVertical) {
        int16_t free = static_cast<int16_t>(rcParent.bottom - nHeight - rcParent.top);
        if (free < 0) free = 0;
        int16_t d = (wHow & centerUpperThird) ? 3 : 2;
        yOrigin = static_cast<int16_t>(free / d + rcParent.top);
        int16_t yScreen = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));
        if (yOrigin + nHeight > yScreen) {
            yOrigin = static_cast<int16_t>(yScreen - nHeight);
            if (yOrigin < 0) yOrigin = 0;
        }
    }

    SetWindowPos(hChild, 0, xOrigin, yOrigin, nWidth, nHeight, SWP_NOZORDER);
}

/* ---- The parameters dialog ----------------------------------------------- */

extern "C" int16_t WindDlgProc(HWND hDlg, uint16_t wMsg, uint16_t wParam, int32_t lParam) {
    (void)lParam;
    switch (wMsg) {
    case WM_INITDIALOG: {
        TParameters *p = CurrentParameters();
        if (p != nullptr) {
            CheckRadioButton(hDlg, kMethodWind, kMethodStagger, kMethodWind + p->WindType);
            CheckRadioButton(hDlg, kDirectionLeft, kDirectionRight, kDirectionLeft + p->Direction);
        }
        CenterWindow(hDlg, centerHorizontal | centerVertical | centerUpperThird);
        return 0;  // the dialog manager sets no first focus
    }
    case WM_COMMAND:
        switch (wParam) {
        case IDOK: {
            TParameters *p = CurrentParameters();
            if (p != nullptr) {
                p->WindType = IsDlgButtonChecked(hDlg, kMethodWind)    ? 0
                              : IsDlgButtonChecked(hDlg, kMethodBlast) ? 1
                                                                       : 2;
                p->Direction = IsDlgButtonChecked(hDlg, kDirectionLeft) ? 0 : 1;
            }
            EndDialog(hDlg, IDOK);
            return 1;
        }
        case IDCANCEL: EndDialog(hDlg, IDCANCEL); return 1;
        case kMethodWind:
        case kMethodBlast:
        case kMethodStagger: CheckRadioButton(hDlg, kMethodWind, kMethodStagger, wParam); return 1;
        case kDirectionLeft:
        case kDirectionRight: CheckRadioButton(hDlg, kDirectionLeft, kDirectionRight, wParam); return 1;
        default: return 0;
        }
    default: return 0;
    }
}

extern "C" WINDQ7_EXPORT int16_t WINDDLGPROC(HWND, uint16_t, uint16_t, int32_t) __attribute__((alias("WindDlgProc")));

void DoParameters() {
    const PlatformData *platform =
        static_cast<const PlatformData *>(AddressToPointer(gStuff->platformData, sizeof(PlatformData)));
    HWND owner = platform != nullptr ? platform->hwnd : 0;

    if (gStuff->parameters == 0) {
        FarAddr block = NewHandle(16);
        if (block == 0) {
            gResult = resultOutOfMemory;
            return;
        }
        // A handle: the block's first 4 bytes point at its byte 4, where the
        // record begins.
        void *p = AddressToPointer(block, 16);
        FarAddr master = block + 4;
        std::memcpy(p, &master, sizeof master);
        gStuff->parameters = block;
        TParameters defaults = {0, 1, 1, 1, 1, 0};
        std::memcpy(static_cast<uint8_t *>(p) + 4, &defaults, sizeof defaults);
    }

    int16_t answer = DialogBox(hDllInstance, MAKEINTRESOURCE(kParametersTemplate), owner, WindDlgProc);
    if (answer == IDCANCEL || answer == -1) gResult = resultCancelled;
}

/* ---- The About box ------------------------------------------------------- */

extern "C" int16_t AboutDlgProc(HWND hDlg, uint16_t wMsg, uint16_t wParam, int32_t lParam) {
    (void)lParam;
    switch (wMsg) {
    case WM_INITDIALOG: CenterWindow(hDlg, centerHorizontal | centerVertical | centerOnWindowRect); return 1;
    case WM_COMMAND:
        // Only the hidden default button (Enter) closes the box; Escape does not.
        if (wParam == IDOK) {
            EndDialog(hDlg, 0);
            return 1;
        }
        return 0;
    case WM_LBUTTONDOWN: EndDialog(hDlg, 0); return 1;
    default: return 0;
    }
}

extern "C" WINDQ7_EXPORT int16_t ABOUTDLGPROC(HWND, uint16_t, uint16_t, int32_t) __attribute__((alias("AboutDlgProc")));

void DoAbout() {
    const AboutRecord *about = reinterpret_cast<const AboutRecord *>(gStuff);
    const PlatformData *platform =
        static_cast<const PlatformData *>(AddressToPointer(about->platform, sizeof(PlatformData)));
    HWND owner = platform != nullptr ? platform->hwnd : 0;
    DialogBox(hDllInstance, MAKEINTRESOURCE(kAboutTemplate), owner, AboutDlgProc);
}

/* ---- Continue: the choice of pass ---------------------------------------- */

void DoContinue() {
    const TParameters *p = CurrentParameters();
    // Without a readable record, or with a method or direction the dialog
    // never writes, no pass can run: say so and end the run, so that a host
    // does not ask for the same row forever.
    if (p == nullptr) {
        gResult = resultBadParameters;
        EndRequests();
        return;
    }
    // The pass by direction, then by method.
    static void (*const kPasses[2][3])() = {{LWind, LBlast, LSmear}, {RWind, RBlast, RSmear}};
    if (p->Direction >= 0 && p->Direction <= 1 && p->WindType >= 0 && p->WindType <= 2) {
        kPasses[p->Direction][p->WindType]();
        return;
    }
    gResult = resultBadParameters;
    EndRequests();
}
