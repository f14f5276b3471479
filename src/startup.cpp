/*
 * The module's start-up code: runs when the module is loaded, before any
 * export is called.  It asks the loader for the instance handle, the data
 * segment and the local heap size of this load, initialises the local heap
 * when the module declares one, calls LibMain and hands its answer back to
 * the loader.  Opened without the loader (a plain dlopen), it still calls
 * LibMain, with instance 0.
 */
#include "shell.h"

__attribute__((constructor)) static void ModuleStartup() {
    ModuleLoadContext context;
    KernelGetLoadContext(&context);
    if (context.heapSize != 0 && !LocalInit(context.dataSegment, 0, context.heapSize)) {
        KernelSetLoadResult(0);
        return;
    }
    KernelSetLoadResult(LibMain(context.instance, context.dataSegment, context.heapSize, context.commandLine));
}
