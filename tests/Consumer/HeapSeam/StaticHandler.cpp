// A static library's handler of an exhausted heap, set at run time.
#include <sumwise/MD5.h>

#include "Seam.h"

namespace {

[[noreturn]] void Handler() { throw SeamHandled{"a static library"}; }

}  // namespace

void UseStaticLibraryHandler() { sumwise::MD5SetHeapHandler(&Handler); }
