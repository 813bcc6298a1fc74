# Writes the Octave package tarball; run by the octave-package target as
#   cmake -DMANIFEST=<file> -DSTAGE=<dir> -DNAME=<velmora-x.y.z> -DTARBALL=<file> -P MakePackage.cmake
# MANIFEST sets VELMORA_PACKAGE_FILES, a list of "source|path in the package".
include("${MANIFEST}")
file(REMOVE_RECURSE "${STAGE}/${NAME}")
foreach(entry IN LISTS VELMORA_PACKAGE_FILES)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 source)
  list(GET pair 1 destination)
  get_filename_component(folder "${STAGE}/${NAME}/${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${source}" "${STAGE}/${NAME}/${destination}" COPYONLY)
endforeach()
file(REMOVE "${TARBALL}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar czf "${TARBALL}" "${NAME}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${TARBALL}")
endif()
