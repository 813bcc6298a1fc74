# The ready-built module for MATLAB users, as one zip archive:
#
#   matlab-archive   <build>/velmora-matlab-<version>.zip, holding the folder
#                    velmora-matlab-<version>/ with Velmora.mexa64 (Linux),
#                    Velmora.mexw64 (Windows x64), the help file Velmora.m,
#                    Contents.m, velmora_selftest.m, the demo's functions
#                    (the .flo reader and writer, the flow colour coding, the
#                    text and the scene), README.txt and LICENSE.txt.
#
# The Windows module comes from a cross build of this tree with mingw-w64
# (windows/mingw-w64.cmake) that has the tests off, so the archive needs
# neither GoogleTest nor wine. The target is built with "all" when the tests
# are on (they unpack and check the archive), by name otherwise:
#   cmake --build build --target matlab-archive
if(WIN32 OR CMAKE_CROSSCOMPILING OR VELMORA_INSTRUMENTED OR NOT TARGET velmora_mexa64)
  return()
endif()
find_program(VELMORA_MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT VELMORA_MINGW_CXX)
  message(STATUS "mingw-w64 not found: no MATLAB archive (needs Velmora.mexw64)")
  return()
endif()

set(inAll "")
if(VELMORA_BUILD_TESTS)
  set(inAll ALL)
endif()

include(ExternalProject)
set(windowsDir ${CMAKE_BINARY_DIR}/matlab-windows)
set(windowsModule ${windowsDir}/bin/Velmora.mexw64)
set(windowsGradientModule ${windowsDir}/bin/VelmoraGradient.mexw64)
ExternalProject_Add(velmora_matlab_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windowsDir}
  PREFIX ${CMAKE_BINARY_DIR}/matlab-windows-external
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/windows/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELMORA_BUILD_TESTS=OFF
    -DVELMORA_BUILD_BENCHMARKS=OFF
    -DVELMORA_INSTALL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${windowsDir} --target velmora_mexw64
                velmora_gradient_mexw64
  BUILD_BYPRODUCTS ${windowsModule} ${windowsGradientModule}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  EXCLUDE_FROM_ALL ON)

set(archiveName velmora-matlab-${PROJECT_VERSION})
set(VELMORA_MATLAB_ARCHIVE ${CMAKE_BINARY_DIR}/${archiveName}.zip CACHE INTERNAL
  "The zip archive of the MATLAB modules")
set(VELMORA_MATLAB_ARCHIVE_FOLDER ${archiveName} CACHE INTERNAL
  "The folder inside the MATLAB archive")
configure_file(${PROJECT_SOURCE_DIR}/matlab/README.txt.in
  ${CMAKE_CURRENT_BINARY_DIR}/archive/README.txt @ONLY)

set(files
  "${windowsModule}|Velmora.mexw64"
  "$<TARGET_FILE:velmora_mexa64>|Velmora.mexa64"
  "${windowsGradientModule}|VelmoraGradient.mexw64"
  "$<TARGET_FILE:velmora_gradient_mexa64>|VelmoraGradient.mexa64"
  "${CMAKE_CURRENT_BINARY_DIR}/archive/README.txt|README.txt"
  "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt"
  "${VELMORA_CONTENTS_FILE}|Contents.m")
foreach(name Velmora.m VelmoraGradient.m velmora_selftest.m)
  list(APPEND files "${PROJECT_SOURCE_DIR}/matlab/${name}|${name}")
endforeach()
foreach(name readFlo writeFlo velmora_flow_image velmora_demo velmora_scene velmora_text
    velmora_affine_demo)
  list(APPEND files "${PROJECT_SOURCE_DIR}/demo/${name}.m|${name}.m")
endforeach()

include(${PROJECT_SOURCE_DIR}/cmake/PackageArchive.cmake)
velmora_add_package(matlab-archive ${VELMORA_MATLAB_ARCHIVE} ${archiveName}
  ${CMAKE_CURRENT_BINARY_DIR}/archive ${inAll} FILES ${files})
add_dependencies(matlab-archive velmora_matlab_windows velmora_mexa64 velmora_gradient_mexa64)
