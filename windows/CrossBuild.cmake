# The Windows build, tested from this one. A second configure of this source
# tree with windows/mingw-w64.cmake, an external project built along with this
# build into <build>/windows, cross-compiles the module Velmora.mexw64, the
# stand-in host as libmx.dll and libmex.dll, the programs that load the module
# (all in <build>/windows/bin) and the unit tests, with GoogleTest built from
# its sources. The tests registered here read the module's export and import
# tables and run the Windows programs under wine, in a wine prefix of this
# build's own.
#
# Without mingw-w64 or GoogleTest's sources one test reports the Windows build
# as skipped; without wine the tests that run programs are skipped.
# scripts/install-deps.sh installs all of them.
option(VELMORA_WINDOWS "Cross-compile the Windows build with mingw-w64 and test it under wine" OFF)
if(NOT VELMORA_WINDOWS OR WIN32 OR CMAKE_CROSSCOMPILING OR VELMORA_INSTRUMENTED)
  return()
endif()

find_program(VELMORA_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(VELMORA_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
find_path(VELMORA_GTEST_SOURCES googletest/CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH)
if(NOT VELMORA_MINGW_CXX OR NOT VELMORA_MINGW_OBJDUMP OR NOT VELMORA_GTEST_SOURCES)
  add_test(NAME Windows.Build
    COMMAND sh -c "echo 'mingw-w64 or the GoogleTest sources are missing: the Windows build is skipped'; exit 77")
  set_tests_properties(Windows.Build PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

include(ExternalProject)
set(VELMORA_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(VELMORA_WINDOWS_BIN_DIR ${VELMORA_WINDOWS_DIR}/bin)
ExternalProject_Add(velmora_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VELMORA_WINDOWS_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/windows-external
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/windows/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DVELMORA_BUILD_TESTS=ON
    -DVELMORA_GTEST_SOURCE_DIR=${VELMORA_GTEST_SOURCES}
    -DVELMORA_INSTALL=OFF
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

set(VELMORA_WINE sh ${PROJECT_SOURCE_DIR}/windows/wine-run.sh ${VELMORA_WINDOWS_DIR}/wineprefix)

# The first start of wine creates the prefix; every wine test waits for it.
add_test(NAME Windows.WinePrefix COMMAND ${VELMORA_WINE} --init)
set_tests_properties(Windows.WinePrefix PROPERTIES
  FIXTURES_SETUP VelmoraWinePrefix SKIP_RETURN_CODE 77 TIMEOUT 300)

# velmora_add_wine_test(<name> <program> [<argument>...])
function(velmora_add_wine_test name program)
  add_test(NAME ${name} COMMAND ${VELMORA_WINE} ${program} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED VelmoraWinePrefix SKIP_RETURN_CODE 77 TIMEOUT 900)
endfunction()

add_test(NAME Windows.ModuleTables
  COMMAND sh ${PROJECT_SOURCE_DIR}/windows/check-mexw64.sh
    ${VELMORA_MINGW_OBJDUMP} ${VELMORA_WINDOWS_BIN_DIR}/Velmora.mexw64)
add_test(NAME Windows.GradientModuleTables
  COMMAND sh ${PROJECT_SOURCE_DIR}/windows/check-mexw64.sh
    ${VELMORA_MINGW_OBJDUMP} ${VELMORA_WINDOWS_BIN_DIR}/VelmoraGradient.mexw64)

# The unit tests as Windows programs (LLP64: long is 32 bits there), one CTest
# test per program, and the end-to-end table through LoadLibrary.
foreach(suite image warp bridge gateway)
  velmora_add_wine_test(Windows.${suite}_tests ${VELMORA_WINDOWS_DIR}/tests/${suite}/${suite}_tests.exe)
endforeach()
velmora_add_wine_test(Windows.gateway_loadlibrary_tests ${VELMORA_WINDOWS_BIN_DIR}/gateway_loadlibrary_tests.exe)
velmora_add_wine_test(Windows.gradient_gateway_tests
  ${VELMORA_WINDOWS_DIR}/tests/gateway/gradient_gateway_tests.exe)

velmora_add_wine_test(Windows.standin_exit_tests ${VELMORA_WINDOWS_DIR}/tests/hosts/standin_exit_tests.exe)
# Load and unload the module 3000 times (tests/hosts/ModuleCycles.cpp).
velmora_add_wine_test(Windows.ModuleCycles ${VELMORA_WINDOWS_BIN_DIR}/module_cycles_loadlibrary.exe 3000)
set_tests_properties(Windows.ModuleCycles PROPERTIES ENVIRONMENT VELMORA_THREADS=1)
# The same with the warp's threads in every good call.
velmora_add_wine_test(Windows.ModuleCyclesThreads ${VELMORA_WINDOWS_BIN_DIR}/module_cycles_loadlibrary.exe 3000)
set_tests_properties(Windows.ModuleCyclesThreads PROPERTIES ENVIRONMENT VELMORA_THREADS=3)

# The gateway programs again in the stand-in host's other exit modes on
# Windows (standin/StandinHost.h): msvcrt's longjmp and the SEH unwind.
foreach(mode longjmp seh)
  velmora_add_wine_test(Windows.gateway_tests.${mode} ${VELMORA_WINDOWS_DIR}/tests/gateway/gateway_tests.exe)
  velmora_add_wine_test(Windows.gateway_loadlibrary_tests.${mode}
    ${VELMORA_WINDOWS_BIN_DIR}/gateway_loadlibrary_tests.exe)
  velmora_add_wine_test(Windows.gradient_gateway_tests.${mode}
    ${VELMORA_WINDOWS_DIR}/tests/gateway/gradient_gateway_tests.exe)
  set_tests_properties(Windows.gateway_tests.${mode} Windows.gateway_loadlibrary_tests.${mode}
    Windows.gradient_gateway_tests.${mode} PROPERTIES ENVIRONMENT VELMORA_EXIT_MODE=${mode})
endforeach()

if(COMMAND velmora_add_samebits_test)
  velmora_add_samebits_test(Windows
    ${VELMORA_WINE} ${VELMORA_WINDOWS_BIN_DIR}/samebits_run_loadlibrary.exe)
  set_property(TEST ${VELMORA_SAMEBITS_TESTS} APPEND PROPERTY FIXTURES_REQUIRED VelmoraWinePrefix)
  # The same runner on VelmoraGradient.mexw64 beside it (tests/hosts/ModuleFile.h).
  velmora_add_samebits_test(GradientWindows ${VELMORA_SAMEBITS_GRADIENT}
    ${VELMORA_WINE} ${VELMORA_WINDOWS_BIN_DIR}/samebits_run_loadlibrary.exe --outputs 3)
  set_property(TEST ${VELMORA_SAMEBITS_TESTS} APPEND PROPERTY FIXTURES_REQUIRED VelmoraWinePrefix)
  set_property(TEST ${VELMORA_SAMEBITS_TESTS} APPEND PROPERTY
    ENVIRONMENT VELMORA_MODULE_FILE=VelmoraGradient.mexw64)
endif()
