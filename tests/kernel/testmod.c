/* The loader's test module: start-up code that answers the loader's
   handshake and records what it was told, a static counter that shows
   whether the module was really unloaded, and exports of every kind. */
#include <stdint.h>

#include "platform/kernel.h"

typedef void (*WepHook)(int16_t);

static int counter;
static ModuleLoadContext startupContext;
static WepHook wepHook;

__attribute__((constructor)) static void Startup(void) {
    KernelGetLoadContext(&startupContext);
    if (startupContext.heapSize != 0 &&
        !LocalInit(startupContext.dataSegment, 0, startupContext.heapSize)) {
        KernelSetLoadResult(0);
        return;
    }
    KernelSetLoadResult(1);
}

int COUNTER(void) { return ++counter; }
int16_t WEP(int16_t reason) {
    if (wepHook != 0) wepHook(reason);
    return 1;
}
void SETWEPHOOK(WepHook hook) { wepHook = hook; }
void GETCONTEXT(ModuleLoadContext *out) { *out = startupContext; }
int ADDONE(int x) { return x + 1; }
int HIDDEN(void) { return 7; }
int real_twice(int x) { return 2 * x; }
/* A global symbol of the file that the export table does not list. */
int NotExported(void) { return 42; }
