// One program of the seam tests, built once per link (CMakeLists.txt): the
// handler of an exhausted heap that EXPECTED names must be the one that runs
// when MD5Init finds no room, however it came into the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include <sumwise/MD5.h>

#include "Seam.h"

namespace {

bool exhausted = false;

}  // namespace

// The engine asks for its context record with the nothrow form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (exhausted) return nullptr;
    try {
        return ::operator new(size);  // paired with the ordinary delete
    } catch (...) {
        return nullptr;
    }
}

#if defined(OWN_OBJECT)
// The described replacement, in the program's own object.
[[noreturn]] void sumwise::MD5HeapExhausted() { throw SeamHandled{"the program's own object"}; }
#endif

namespace {

TEST(HeapSeam, TheReplacementTakesEffect) {
#if defined(STATIC_LIBRARY)
    UseStaticLibraryHandler();
#elif defined(SHARED_OBJECT)
    EXPECT_TRUE(SharedObjectHandlerSet());
#endif
    exhausted = true;
    std::string by = "none: MD5Init returned";
    try {
        sumwise::MD5Discard(sumwise::MD5Init());
    } catch (const SeamHandled& handled) {
        by = handled.by;
    } catch (const std::bad_alloc&) {
        by = "the library's default";
    }
    exhausted = false;
    EXPECT_EQ(by, EXPECTED);
}

}  // namespace
