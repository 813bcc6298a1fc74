# Writes the Octave package tarball (and the MATLAB archive, a TARBALL whose
# name ends in .zip); run by the octave-package and matlab-archive targets as
#   cmake -DMANIFEST=<file> -DSTAGE=<dir> -DNAME=<velmora-x.y.z> -DTARBALL=<file> -P MakePackage.cmake
# MANIFEST sets VELMORA_PACKAGE_FILES, a list of "source|path in the package",
# all of it in the folder NAME.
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
set(write czf "${TARBALL}")
if(TARBALL MATCHES "\\.zip$")
  set(write cf "${TARBALL}" --format=zip)
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar ${write} "${NAME}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${TARBALL}")
endif()
