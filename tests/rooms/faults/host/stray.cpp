/* A host library file that reaches the command layer and the tests. */
#include "cmdline/messages.h"
#include "host/plugin_host.h"
#include "program_run.h"
