// What the handlers of the seam tests throw: which of them ran.
#pragma once

struct SeamHandled {
    const char* by;
};

// StaticHandler.cpp, in a static library: sets its handler when called.
void UseStaticLibraryHandler();

// SharedHandler.cpp, in a shared object: sets its handler as it is loaded,
// from a constructor; true once it has.
bool SharedObjectHandlerSet();
