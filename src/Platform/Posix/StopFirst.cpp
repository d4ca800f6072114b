// Readies the stop before anything else of the program runs: the
// executable's pre-initialisation array is called before every constructor,
// those of the shared libraries included (by the dynamic loader, or in a
// static program by the C library's start-up once it has set itself up).
// A SIGINT before this point ends the program as the system's default does.
// Linked into the program alone: the tests ready the stop themselves.
#include "Stop.h"

namespace {

[[gnu::used, gnu::section(".preinit_array")]] void (*const readyStop)() = StopInit;

}  // namespace
