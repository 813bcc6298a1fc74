# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake \
#         -DVELMORA_BUILD_TESTS=ON -DVELMORA_GTEST_SOURCE_DIR=/usr/src/googletest
#
# Every program and DLL links the GCC and C++ runtimes statically, so none of
# them needs libgcc_s_seh-1.dll, libstdc++-6.dll or libwinpthread-1.dll; the
# floating-point flags come from cmake/CompilerFlags.cmake as in every build.
# Test programs run under wine (wine-run.sh, with a wine prefix inside the
# build directory).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: its C++ runtime has std::mutex and friends, which
# GoogleTest needs (Debian's default win32 model lacks them in GCC 12);
# winpthreads is linked statically along with the rest.
set(VELMORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${VELMORA_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are listed when their tests run, not after they are linked,
# so that building needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
