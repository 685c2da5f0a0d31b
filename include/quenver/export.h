// Symbol visibility for the public interface of libquenver.
#ifndef QUENVER_EXPORT_H
#define QUENVER_EXPORT_H

#if defined(QUENVER_BUILDING_LIBRARY)
#define QUENVER_API __attribute__((visibility("default")))
#else
#define QUENVER_API
#endif

#endif
