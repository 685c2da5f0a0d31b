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
# ARMv7 with NEON by default, so the NEON variants of the kernels are built (and tested under
# qemu). -DQUENVER_ARM_NEON=OFF builds for the plain armhf baseline (VFPv3-D16, no NEON), where
# only the reference kernels run.
option(QUENVER_ARM_NEON "Target ARMv7 with NEON" ON)
if(QUENVER_ARM_NEON)
  set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon")
  set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon")
endif()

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
