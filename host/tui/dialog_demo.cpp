/*
 * dialog_demo: runs a dialog in the terminal and prints what it gave.
 *
 *   dialog_demo [MODULE] [--about] [--params TYPE,DIRECTION] [--twice]
 *   dialog_demo --template [--about] [--params TYPE,DIRECTION] [--twice]
 *
 * With a module (default: the WINDQ7 module of this build) the dialog is
 * the module's own, run through its entry point: Parameters (prints
 * "result N" and "WindType W Direction D") or About (prints "result N").
 * With --template the program runs dialogs of its own, built in memory
 * like the module's two, with procedures that behave like the module's
 * (prints "dialog N", the value the dialog ended with, and for the
 * parameters dialog the chosen WindType and Direction).
 *
 * --params starts from a parameter record holding TYPE and DIRECTION;
 * --twice runs the dialog a second time in the same process, from what
 * the first one left.  Ctrl-C ends the program with status 130, after
 * printing "interrupted"; with --sigint-returns the handler only notes the
 * signal and the program goes on.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/user.h"
#include "demo_templates.h"
#include "terminal_dialogs.h"
#include "windq7/filter.h"

namespace {

/* The template dialogs' own record and procedures. */
TParameters gTemplateParameters{0, 1, 1, 1, 1, 0};

int16_t ParametersProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t) {
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 100, 102, 100 + gTemplateParameters.WindType);
        CheckRadioButton(dialog, 201, 202, 201 + gTemplateParameters.Direction);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case IDOK:
        gTemplateParameters.WindType =
            IsDlgButtonChecked(dialog, 100) ? 0 : IsDlgButtonChecked(dialog, 101) ? 1 : 2;
        gTemplateParameters.Direction = IsDlgButtonChecked(dialog, 201) ? 0 : 1;
        EndDialog(dialog, IDOK);
        return 1;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return 1;
    case 100:
    case 101:
    case 102: CheckRadioButton(dialog, 100, 102, wParam); return 1;
    case 201:
    case 202: CheckRadioButton(dialog, 201, 202, wParam); return 1;
    default: return 0;
    }
}

int16_t AboutProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t) {
    if (message == WM_INITDIALOG) return 1;
    if ((message == WM_COMMAND && wParam == IDOK) || message == WM_LBUTTONDOWN) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

/* ---- Ctrl-C ------------------------------------------------------------- */

volatile sig_atomic_t gInterrupted = 0;
bool gSigintReturns = false;

void WriteOut(const char *text) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

extern "C" void OnInterrupt(int) {
    WriteOut("interrupted\n");
    if (!gSigintReturns) _exit(130);
    gInterrupted = 1;
}

/* ---- Runs --------------------------------------------------------------- */

struct Options {
    std::string module = WINDQ7_MODULE_PATH;
    bool about = false;
    bool useTemplate = false;
    bool twice = false;
    bool presetParameters = false;
    int windType = 0;
    int direction = 0;
};

int RunTemplate(const Options &o, HWND owner) {
    gTemplateParameters.WindType = static_cast<int16_t>(o.windType);
    gTemplateParameters.Direction = static_cast<int16_t>(o.direction);
    for (int run = 0; run < (o.twice ? 2 : 1); ++run) {
        std::vector<uint8_t> t = o.about ? tui::AboutTemplate() : tui::ParametersTemplate();
        int16_t result = DialogBoxIndirect(0, t.data(), static_cast<uint32_t>(t.size()), owner,
                                           o.about ? AboutProc : ParametersProc);
        printf("dialog %d\n", result);
        if (!o.about) printf("WindType %d Direction %d\n", gTemplateParameters.WindType, gTemplateParameters.Direction);
        fflush(stdout);
    }
    return 0;
}

/* A zeroed block of global memory, where the module can reach it through
   its address. */
void *NewBlock(uint32_t size, FARADDR &address) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    void *p = h != 0 ? GlobalLock(h) : nullptr;
    address = p != nullptr ? GlobalAddress(h) : 0;
    return p;
}

template <typename T>
T *NewRecord(FARADDR &address) {
    return static_cast<T *>(NewBlock(sizeof(T), address));
}

/* The parameter record behind a handle (a block whose first 4 bytes point
   at its byte 4), or nullptr when the handle leads nowhere. */
TParameters *ParametersOf(FARADDR handle) {
    if (handle == 0) return nullptr;
    const FARADDR *master = static_cast<const FARADDR *>(AddressToPointer(handle, 4));
    if (master == nullptr) return nullptr;
    return static_cast<TParameters *>(AddressToPointer(*master, sizeof(TParameters)));
}

int RunModule(const Options &o, HWND owner) {
    HINSTANCE instance = LoadLibrary(o.module.c_str());
    if (instance < 32) {
        fprintf(stderr, "dialog_demo: cannot load %s: %s\n", o.module.c_str(), LoadLibraryErrorText());
        return 1;
    }
    EntryPointProc entry = reinterpret_cast<EntryPointProc>(GetProcAddress(instance, "ENTRYPOINT1"));
    if (entry == nullptr) {
        fprintf(stderr, "dialog_demo: %s has no ENTRYPOINT1\n", o.module.c_str());
        FreeLibrary(instance);
        return 1;
    }
    FARADDR platformAddress = 0;
    PlatformData *platform = NewRecord<PlatformData>(platformAddress);
    FARADDR recordAddress = 0;
    FilterRecord *filter = o.about ? nullptr : NewRecord<FilterRecord>(recordAddress);
    AboutRecord *aboutRecord = o.about ? NewRecord<AboutRecord>(recordAddress) : nullptr;
    if (platform == nullptr || (filter == nullptr && aboutRecord == nullptr)) {
        fprintf(stderr, "dialog_demo: out of memory\n");
        return 1;
    }
    platform->hwnd = owner;
    if (aboutRecord != nullptr) aboutRecord->platform = platformAddress;
    if (filter != nullptr) {
        filter->platformData = platformAddress;
        if (o.presetParameters) {
            FARADDR blockAddress = 0;
            uint8_t *block = static_cast<uint8_t *>(NewBlock(16, blockAddress));
            if (block == nullptr) return 1;
            FARADDR data = blockAddress + 4;
            memcpy(block, &data, 4);
            TParameters preset{static_cast<int16_t>(o.windType), 1, 1, 1, 1, static_cast<int16_t>(o.direction)};
            memcpy(block + 4, &preset, sizeof preset);
            filter->parameters = blockAddress;
        }
    }
    for (int run = 0; run < (o.twice ? 2 : 1); ++run) {
        int32_t data = 0;
        int16_t result = 0;
        if (o.about) {
            entry(selectorAbout, aboutRecord, &data, &result);
        } else {
            entry(selectorParameters, filter, &data, &result);
        }
        printf("result %d\n", result);
        if (!o.about) {
            const TParameters *p = ParametersOf(filter->parameters);
            if (p != nullptr) printf("WindType %d Direction %d\n", p->WindType, p->Direction);
        }
        fflush(stdout);
    }
    FreeLibrary(instance);
    return 0;
}

int Usage() {
    fprintf(stderr,
            "usage: dialog_demo [MODULE | --template] [--about] [--params TYPE,DIRECTION] [--twice] "
            "[--sigint-returns]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--about") {
            o.about = true;
        } else if (a == "--template") {
            o.useTemplate = true;
        } else if (a == "--twice") {
            o.twice = true;
        } else if (a == "--sigint-returns") {
            gSigintReturns = true;
        } else if (a == "--params" && i + 1 < argc) {
            if (sscanf(argv[++i], "%d,%d", &o.windType, &o.direction) != 2) return Usage();
            o.presetParameters = true;
        } else if (!a.empty() && a[0] != '-') {
            o.module = a;
        } else {
            return Usage();
        }
    }

    /* The host's own Ctrl-C handling, which the front end hands the signal
       on to once the terminal is back in order. */
    struct sigaction onInterrupt;
    memset(&onInterrupt, 0, sizeof onInterrupt);
    onInterrupt.sa_handler = OnInterrupt;
    sigemptyset(&onInterrupt.sa_mask);
    sigaction(SIGINT, &onInterrupt, nullptr);

    if (!tui::TerminalDialogs::Available()) {
        fprintf(stderr, "dialog_demo: no terminal to show the dialog on\n");
        return 1;
    }
    tui::TerminalDialogs terminal;
    user::SetDialogInputSource(&terminal);

    /* The host's main window: the whole screen, with a caption bar. */
    RECT whole;
    SetRect(&whole, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND owner = CreateTopLevelWindow("dialog_demo", whole, 0, 16, 0, 0);

    int status = o.useTemplate ? RunTemplate(o, owner) : RunModule(o, owner);
    user::SetDialogInputSource(nullptr);
    if (owner != 0) DestroyWindow(owner);
    if (gInterrupted) printf("after interrupt\n");
    return status;
}
