# Install rules and the exported CMake package "Velmora" for C++ users of the
# image record and the warp:
#
#   find_package(Velmora 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE Velmora::warp)   # or Velmora::image
#   #include "image/Image.h", "warp/FlowWarp.h"
#
# Layout under the prefix (GNUInstallDirs):
#   include/velmora/image/*.h, include/velmora/warp/**.h public headers
#   lib/libvelmora_warp.a                                the record's warp
#   lib/libvelmora_warp_kernels.a                        the kernels, path table
#                                                        and driver beneath it
#   lib/cmake/Velmora/                                   config, version, targets
#   lib/pkgconfig/velmora.pc, velmora-image.pc           the same for pkg-config
# The headers sit below include/velmora so that the generic directory names
# "image" and "warp" never land in a shared include directory such as
# /usr/include; include/velmora is the include directory the targets carry.
#
# Only the record and the warp are installed: the host bridge and the
# gateway are parts of the MEX module, and the headers of the warp's own
# internals (the vector units' kernels, the windows, buffers, the frame
# conversion) stay in the build.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_IS_TOP_LEVEL OFF)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(VELMORA_IS_TOP_LEVEL ON)
endif()

# The same names for a project that adds this tree with add_subdirectory.
add_library(Velmora::image ALIAS velmora_image)
add_library(Velmora::warp ALIAS velmora_warp)

# The record's resize (resampleBilinear) is header code, compiled by the
# user's compiler with the user's flags. Its results are defined without
# fused multiply-adds, but g++ contracts a * b + c by default in C++ and
# clang within an expression, so with -mfma or -march=native the resize
# would round differently. The record therefore carries the contraction
# switch of this build as a usage requirement; it applies to every source
# file of a target that links Velmora::image or Velmora::warp. Built as the
# top-level project, the global flags (CompilerFlags.cmake) already hold it,
# so only the installed package carries it. The warp kernels themselves are
# compiled here and do not depend on the user's flags. Fast-math
# (-ffast-math, /fp:fast) breaks the results and is not supported; it is
# left to the user rather than switched off silently.
set(velmoraNoContraction
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-ffp-contract=off>
  $<$<COMPILE_LANG_AND_ID:CXX,MSVC>:/fp:precise>)
foreach(option IN LISTS velmoraNoContraction)
  if(VELMORA_IS_TOP_LEVEL)
    target_compile_options(velmora_image INTERFACE $<INSTALL_INTERFACE:${option}>)
  else()
    target_compile_options(velmora_image INTERFACE ${option})
  endif()
endforeach()

option(VELMORA_INSTALL "Generate the install rules and the CMake package" ${VELMORA_IS_TOP_LEVEL})
if(NOT VELMORA_INSTALL)
  return()
endif()

set(VELMORA_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/velmora")
set(VELMORA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Velmora")

set_target_properties(velmora_image PROPERTIES EXPORT_NAME image)
set_target_properties(velmora_warp PROPERTIES EXPORT_NAME warp)
set_target_properties(velmora_warp_kernels PROPERTIES EXPORT_NAME warp_kernels)

install(TARGETS velmora_image velmora_warp velmora_warp_kernels
  EXPORT VelmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Velmora_Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Velmora_Development
  INCLUDES DESTINATION ${VELMORA_INSTALL_INCLUDEDIR})

install(FILES
    ${PROJECT_SOURCE_DIR}/image/Image.h
    ${PROJECT_SOURCE_DIR}/image/ElementTraits.h
    ${PROJECT_SOURCE_DIR}/image/PageAdvice.h
    ${PROJECT_SOURCE_DIR}/image/ShapeLimits.h
    ${PROJECT_SOURCE_DIR}/image/ImageStream.h
    ${PROJECT_SOURCE_DIR}/image/ImageResize.h
    ${PROJECT_SOURCE_DIR}/image/ResampleBilinear.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/image
  COMPONENT Velmora_Development)
install(FILES ${PROJECT_SOURCE_DIR}/warp/FlowWarp.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/warp
  COMPONENT Velmora_Development)
# What FlowWarp.h includes, room by room as in the source tree, the numeric
# contract its comments cite, and the thread count rules (WarpThreads.h).
foreach(header
    reference/PatchCoefficients.h reference/SeparableFilters.h
    paths/SampleColumn.h paths/SampleRow.h paths/WarpPaths.h paths/NumericContract.h
    views/SampleView.h
    driver/WarpDriver.h driver/WarpStatus.h driver/WarpThreads.h driver/Sanitized.h)
  get_filename_component(room "${header}" DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/warp/${header}
    DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/warp/${room}
    COMPONENT Velmora_Development)
endforeach()

install(EXPORT VelmoraTargets
  NAMESPACE Velmora::
  DESTINATION ${VELMORA_INSTALL_CMAKEDIR}
  COMPONENT Velmora_Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/VelmoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VelmoraConfig.cmake
  INSTALL_DESTINATION ${VELMORA_INSTALL_CMAKEDIR})
# Pointer size is part of the check (a 32-bit user cannot link the library).
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/VelmoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/VelmoraConfig.cmake
    ${PROJECT_BINARY_DIR}/package/VelmoraConfigVersion.cmake
  DESTINATION ${VELMORA_INSTALL_CMAKEDIR}
  COMPONENT Velmora_Development)

# pkg-config: velmora (the warp) and velmora-image (the header-only record),
# with the targets' flags -- the contraction switch the header-only resize
# needs for its bits (g++ and clang spell it alike; pkg-config serves them).
# The prefix is found from the file's own place, so an install moved with
# --prefix stays right.
set(velmoraPcDir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH velmoraPcToPrefix "/prefix/${velmoraPcDir}" "/prefix")
string(REGEX REPLACE "/$" "" velmoraPcToPrefix "${velmoraPcToPrefix}")
foreach(name velmora velmora-image)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
    DESTINATION ${velmoraPcDir}
    COMPONENT Velmora_Development)
endforeach()
