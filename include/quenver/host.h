// Host framework interface, component and decompressor instance classes.
#ifndef QUENVER_HOST_H
#define QUENVER_HOST_H

#include "quenver/export.h"
#include "quenver/memory.h"

#endif
