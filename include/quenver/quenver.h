// libquenver: a video decompressor plug-in for an H.263-derived bitstream.
//
// The umbrella header: every exported type and function of the library.
#ifndef QUENVER_QUENVER_H
#define QUENVER_QUENVER_H

#include "quenver/export.h"
#include "quenver/memory.h"
#include "quenver/fifo.h"
#include "quenver/decoder.h"
#include "quenver/motion.h"
#include "quenver/transform.h"
#include "quenver/color.h"
#include "quenver/cpu.h"
#include "quenver/decompress.h"
#include "quenver/host.h"
#include "quenver/inspect.h"

#endif
