// The exported packed clamp and absolute value (shared with other layers through base/clamp.h).
#include "base/clamp.h"
#include "quenver/motion.h"

unsigned int ClipPackedShorts(unsigned int value) { return quenver::detail::ClampPackedLanes(value); }

int BriselAbs(int value) { return quenver::detail::WrappingAbs(value); }
