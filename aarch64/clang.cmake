# Cross build for 64-bit ARM Linux with clang 14 (--target=aarch64-linux-gnu),
# against the C library and C++ runtime of Debian's aarch64 cross GCC and
# linked by its binutils; tested under qemu-aarch64 (common.cmake). Apple's
# compiler is a clang, so this build stands nearest to the Mac ones: clang
# contracts a * b + c within an expression unless told not to.
#
#   cmake -S . -B build-aarch64-clang -DCMAKE_TOOLCHAIN_FILE=aarch64/clang.cmake \
#         -DVELMORA_BUILD_TESTS=ON -DVELMORA_GTEST_SOURCE_DIR=/usr/src/googletest \
#         -DVELMORA_INSTALL=OFF
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${VELMORA_AARCH64_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${VELMORA_AARCH64_TRIPLET})
