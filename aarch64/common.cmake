# What the two aarch64 Linux cross builds (gcc.cmake, clang.cmake) share:
# Debian's cross C library and C++ runtime in /usr/aarch64-linux-gnu, its
# binutils, and qemu's user-mode emulation to run the programs, so that
# CTest runs the unit tables and the same-bits suite on this x86-64 machine.
# The floating-point flags come from cmake/CompilerFlags.cmake as in every
# build; aarch64 fuses a * b + c in its base instruction set, so this is the
# build where losing them shows.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELMORA_AARCH64_TRIPLET aarch64-linux-gnu)
set(VELMORA_AARCH64_ROOT /usr/${VELMORA_AARCH64_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${VELMORA_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module's checks (its symbol tables, no fused multiply-add in its code)
# read aarch64 ELF files.
set(CMAKE_NM ${VELMORA_AARCH64_TRIPLET}-nm CACHE FILEPATH "")
set(CMAKE_READELF ${VELMORA_AARCH64_TRIPLET}-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VELMORA_AARCH64_TRIPLET}-objdump CACHE FILEPATH "")

# Test programs are listed when their tests run, under the emulator, not
# after they are linked.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${VELMORA_AARCH64_ROOT})
