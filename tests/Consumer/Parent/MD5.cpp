// The parent project's own target MD5.
#include <MD5.h>

int ParentRounds() { return 4; }
