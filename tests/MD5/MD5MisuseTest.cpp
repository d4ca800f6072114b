// A caller's bug with a context ends the program with a line that says what
// it was: a null context, or one released already (a second MD5Discard or
// MD5Final, a use after either, through a copy of the handle). Where
// AddressSanitizer watches, its report of the freed record's read comes first.
#include <gtest/gtest.h>

#include <sumwise/MD5.h>

#include "MD5TestSupport.h"

namespace {

struct Misuse {
    const char* name;
    void (*run)();
    const char* message;
};

MD5_CTX Released(bool final) {
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abc"));
    MD5_CTX copy = context;
    if (final) {
        MD5_DigestType digest;
        MD5Final(context, digest);
    } else {
        MD5Discard(context);
    }
    return copy;
}

const Misuse kMisuses[] = {
    {"a second MD5Discard", [] { MD5Discard(Released(false)); }, "sumwise::MD5Discard: the context was released already|heap-use-after-free"},
    {"MD5Discard after MD5Final", [] { MD5Discard(Released(true)); }, "sumwise::MD5Discard: the context was released already|heap-use-after-free"},
    {"MD5Final after MD5Discard",
     [] {
         MD5_CTX context = Released(false);
         MD5_DigestType digest;
         MD5Final(context, digest);
     },
     "sumwise::MD5Final: the context was released already|heap-use-after-free"},
    {"MD5Update after MD5Final", [] { MD5Update(Released(true), AsBytes("d")); },
     "sumwise::MD5Update: the context was released already|heap-use-after-free"},
    {"MD5Update of a null context", [] { MD5Update(nullptr, AsBytes("d")); },
     "sumwise::MD5Update: the context is null"},
    {"MD5Final of a null context",
     [] {
         MD5_CTX context = nullptr;
         MD5_DigestType digest;
         MD5Final(context, digest);
     },
     "sumwise::MD5Final: the context is null"},
};

// The fast style: the child is a fork, which runs under an emulator too,
// where a new start of the test program (the threadsafe style) cannot.
TEST(MD5MisuseDeathTest, EachEndsTheProgramSayingWhy) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer reports the freed record's read itself, into the log
    // of the run (.ci/tsan), where any report fails the run.
    GTEST_SKIP() << "the released records are read after their release, which ThreadSanitizer reports";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Misuse& m : kMisuses) {
        EXPECT_DEATH(m.run(), m.message) << m.name;
    }
}

// The harmless cases stay harmless: no bytes, or a null handle released.
TEST(MD5Misuse, EmptyUpdateAndNullDiscardDoNothing) {
    MD5Update(nullptr, {});
    MD5Discard(nullptr);
    MD5_CTX context = MD5Init();
    MD5Update(context, {});
    MD5Discard(context);
    SUCCEED();
}

}  // namespace
