// A shared object's handler of an exhausted heap, set by a constructor of
// its own as it is loaded, before the program's main. The engine is the
// program's: its functions are found in the program when the object loads.
#include <sumwise/MD5.h>

#include "Seam.h"

namespace {

[[noreturn]] void Handler() { throw SeamHandled{"a shared object"}; }

const bool set = [] {
    sumwise::MD5SetHeapHandler(&Handler);
    return true;
}();

}  // namespace

bool SharedObjectHandlerSet() { return set; }
