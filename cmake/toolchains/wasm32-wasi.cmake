# Build for WebAssembly (wasm32) with Debian's clang, wasm-ld, wasi-libc and the wasm32 libc++
# and compiler-rt packages (scripts/setup-inspector.sh installs them):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake ...
# What gets built is the inspector's module (inspector/wasm): the library does no I/O, so it
# links as a WASI reactor that imports nothing and needs no system interface beyond its own
# memory. The kernels are the references and the SIMD128 variants (which the module then needs
# from the engine); tests and tools run natively, and checkdsp also under node (inspector/test).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

find_program(QUENVER_WASM_CLANG NAMES clang-14 clang REQUIRED)
find_program(QUENVER_WASM_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${QUENVER_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${QUENVER_WASM_CLANGXX})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Debian keeps wasi-libc and the wasm32 libc++ under /usr/{include,lib}/wasm32-wasi.
set(CMAKE_SYSROOT /usr)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# The compiler check cannot link a program with a main; compiling is enough.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QUENVER_ENABLE_SIMD ON CACHE BOOL "The SIMD128 kernels on wasm32" FORCE)
set(QUENVER_BUILD_TESTS OFF CACHE BOOL "Tests run natively" FORCE)
set(QUENVER_BUILD_TOOLS OFF CACHE BOOL "Tools run natively" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
