# cmake -P script: the record's warp for each element type as a user's
# compiler sees it. Image<double> with warp/FlowWarp.h compiles; any other
# element type, and Image<double> without that header, fails to compile with
# the record's own message instead of failing at link time.
#   -DCXX=<compiler> -DSOURCE_DIR=<project> -DSNIPPET=<.cpp> -DSCRATCH=<dir>
cmake_minimum_required(VERSION 3.16)
file(MAKE_DIRECTORY "${SCRATCH}")

# type | defines | expected message, empty where it must compile
set(cases
  "double|-DVELMORA_WITH_FLOW_WARP|"
  "double|-DVELMORA_WITH_FLOW_WARP -DVELMORA_SAMPLE_WARP|"
  "float|-DVELMORA_WITH_FLOW_WARP|only Image<double> warps"
  "float|-DVELMORA_WITH_FLOW_WARP -DVELMORA_SAMPLE_WARP|only Image<double> warps"
  "std::uint8_t||only Image<double> warps"
  "double||declared in warp/FlowWarp.h: include it"
  "double|-DVELMORA_SAMPLE_WARP|declared in warp/FlowWarp.h: include it")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 type)
  list(GET case 1 defines)
  list(GET case 2 message)
  separate_arguments(defines UNIX_COMMAND "${defines}")
  execute_process(
    COMMAND "${CXX}" -std=c++17 -fsyntax-only "-I${SOURCE_DIR}" "-DVELMORA_ELEMENT=${type}"
      ${defines} "${SNIPPET}"
    WORKING_DIRECTORY "${SCRATCH}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(what "Image<${type}> ${defines}")
  if(message STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "${what}: does not compile:\n${output}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${what}: compiles, expected \"${message}\"\n")
  else()
    string(FIND "${output}" "${message}" at)
    if(at EQUAL -1)
      string(APPEND failures "${what}: fails without \"${message}\":\n${output}\n")
    else()
      message(STATUS "${what}: refused with \"${message}\"")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
