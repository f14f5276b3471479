/* A module whose only purpose is to carry the test dialog templates as
   resources, for DialogBox to find through the loader. */
#include "platform/kernel.h"

__attribute__((constructor)) static void Startup(void) {
    ModuleLoadContext context;
    KernelGetLoadContext(&context);
    KernelSetLoadResult(1);
}

int PING(void) { return 1; }
