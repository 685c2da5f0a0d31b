# Cross build for 32-bit ARM Linux, hard-float ABI (armhf): the host framework's platform.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake ...
# Needs Debian's g++-arm-linux-gnueabihf and libc6-dev-armhf-cross. With qemu-user installed,
# target programs (tests and their discovery) run through qemu-arm over the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUENVER_ARM_TRIPLE arm-linux-gnueabihf)
set(QUENVER_ARM_SYSROOT /usr/${QUENVER_ARM_TRIPLE})

set(CMAKE_C_COMPILER ${QUENVER_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUENVER_ARM_TRIPLE}-g++)
# The compiler's armhf baseline (ARMv7-A, VFPv3-D16, no NEON). Only the NEON kernel files are
# compiled with -mfpu=neon; the library finds NEON at run time and otherwise runs the references.

# Libraries, headers and CMake packages come from the target's tree (and from prefixes the
# caller adds, such as a GoogleTest built for the target); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${QUENVER_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L lets qemu-arm find the target's dynamic loader and libstdc++.
find_program(QUENVER_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(QUENVER_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENVER_QEMU_ARM} -L ${QUENVER_ARM_SYSROOT})
endif()
