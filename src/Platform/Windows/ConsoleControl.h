// The console control handler that StopInit installs. The console calls it
// on a thread of its own; tests call it directly, on a thread of theirs,
// where no console can deliver the event.
#pragma once

#include <windows.h>

// CTRL_C_EVENT and CTRL_BREAK_EVENT end the program in stop 21 "USER BREAK"
// and never return; any other event is passed on (FALSE).
BOOL WINAPI StopConsoleControl(DWORD event);
