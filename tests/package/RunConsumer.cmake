# cmake -P script: install the build VELMORA_BUILD_DIR into a fresh prefix
# below SCRATCH_DIR, then configure, build and test the consumer project
# against it, and build and run its program again with nothing but the
# compiler and pkg-config's flags (PKG_CONFIG). Every step starts clean, so
# nothing of an earlier run counts.
cmake_minimum_required(VERSION 3.16)

set(prefix "${SCRATCH_DIR}/prefix")
set(consumerBuild "${SCRATCH_DIR}/consumer-build")
file(REMOVE_RECURSE "${prefix}" "${consumerBuild}")
file(MAKE_DIRECTORY "${SCRATCH_DIR}")

# run_step(<name> [IN <dir>] <command...>)
function(run_step name)
  set(workDir "${SCRATCH_DIR}")
  set(command ${ARGN})
  list(GET command 0 first)
  if(first STREQUAL "IN")
    list(GET command 1 workDir)
    list(REMOVE_AT command 0 1)
  endif()
  message(STATUS "== ${name}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${workDir}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result})")
  endif()
endfunction()

set(configArgs)
if(VELMORA_CONFIG)
  set(configArgs --config "${VELMORA_CONFIG}")
endif()

run_step("install into ${prefix}"
  "${CMAKE_COMMAND}" --install "${VELMORA_BUILD_DIR}" --prefix "${prefix}" ${configArgs})

# The installed record carries the contraction switch to every compiler that
# fuses a * b + c by default, AppleClang too, which no build here runs: a
# generator expression the consumer build below evaluates only for its own.
file(GLOB_RECURSE targetsPath "${prefix}/*/VelmoraTargets.cmake")
file(READ "${targetsPath}" targetsFile)
foreach(compiler GNU Clang AppleClang)
  if(NOT targetsFile MATCHES "COMPILE_LANG_AND_ID:CXX,([A-Za-z]+,)*${compiler}[,>][^;\"]*:-ffp-contract=off")
    message(FATAL_ERROR "the installed Velmora::image does not give ${compiler} -ffp-contract=off")
  endif()
endforeach()

set(buildType "${VELMORA_CONFIG}")
if(NOT buildType)
  set(buildType Release)
endif()
set(generatorArgs -G "${CONSUMER_GENERATOR}")
if(CONSUMER_MAKE_PROGRAM)
  list(APPEND generatorArgs "-DCMAKE_MAKE_PROGRAM=${CONSUMER_MAKE_PROGRAM}")
endif()
# The prefix is the only place to find the package: no package registry.
run_step("configure the consumer"
  "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE_DIR}" -B "${consumerBuild}" ${generatorArgs}
    "-DCMAKE_BUILD_TYPE=${buildType}"
    "-DCMAKE_CXX_COMPILER=${CONSUMER_CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)

# The package must have come from the scratch prefix, not from elsewhere.
file(STRINGS "${consumerBuild}/CMakeCache.txt" foundDir REGEX "^Velmora_DIR:")
string(REGEX REPLACE "^Velmora_DIR:[A-Z]+=" "" foundDir "${foundDir}")
get_filename_component(foundDir "${foundDir}" REALPATH)
get_filename_component(realPrefix "${prefix}" REALPATH)
string(FIND "${foundDir}" "${realPrefix}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "Velmora was found in ${foundDir}, not below ${realPrefix}")
endif()

run_step("build the consumer"
  "${CMAKE_COMMAND}" --build "${consumerBuild}" --config "${buildType}" --parallel 2)
run_step("run the consumer" IN "${consumerBuild}"
  "${CTEST_PROGRAM}" -C "${buildType}" --output-on-failure)

# The same program from pkg-config's flags alone, for FMA where the CPU has
# it as above: its bits hold only if velmora-image.pc carries the switch.
file(GLOB_RECURSE pcFiles "${prefix}/*/velmora.pc")
list(LENGTH pcFiles pcCount)
if(NOT pcCount EQUAL 1)
  message(FATAL_ERROR "velmora.pc is not installed once below ${prefix}: ${pcFiles}")
endif()
get_filename_component(pcDir "${pcFiles}" DIRECTORY)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pcDir}" "PKG_CONFIG_LIBDIR=${pcDir}"
    "${PKG_CONFIG}" --cflags --libs velmora
  OUTPUT_VARIABLE pkgFlags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs velmora failed (${result})")
endif()
message(STATUS "pkg-config velmora: ${pkgFlags}")
if(NOT pkgFlags MATCHES "(^| )-ffp-contract=off( |$)")
  message(FATAL_ERROR "pkg-config's velmora does not give -ffp-contract=off: ${pkgFlags}")
endif()
separate_arguments(pkgFlags UNIX_COMMAND "${pkgFlags}")
separate_arguments(userFlags UNIX_COMMAND "${CONSUMER_CXX_FLAGS}")
file(STRINGS "${consumerBuild}/CMakeCache.txt" fmaLine REGEX "^CONSUMER_CPU_RUNS_FMA:")
if(fmaLine MATCHES "=1$")
  list(APPEND userFlags -mfma)
endif()
set(pkgProgram "${SCRATCH_DIR}/consumer-pkg-config")
run_step("build the consumer with pkg-config"
  "${CONSUMER_CXX_COMPILER}" ${userFlags} -std=c++17 -O2
    "${CONSUMER_SOURCE_DIR}/main.cpp" ${pkgFlags} -o "${pkgProgram}")
run_step("run the consumer built with pkg-config" "${pkgProgram}")
