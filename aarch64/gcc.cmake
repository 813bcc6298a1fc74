# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu,
# tested under qemu-aarch64 (common.cmake):
#
#   cmake -S . -B build-aarch64-gcc -DCMAKE_TOOLCHAIN_FILE=aarch64/gcc.cmake \
#         -DVELMORA_BUILD_TESTS=ON -DVELMORA_GTEST_SOURCE_DIR=/usr/src/googletest \
#         -DVELMORA_INSTALL=OFF
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(CMAKE_C_COMPILER ${VELMORA_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELMORA_AARCH64_TRIPLET}-g++)
