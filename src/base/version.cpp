// The version the library was built as.
#include "quenver/version.h"

unsigned QuenverVersion(void) { return QUENVER_VERSION; }

const char* QuenverVersionString(void) { return QUENVER_VERSION_STRING; }
