# velmora_add_package(<target> <file> <folder> <work dir> [ALL] FILES <entry>...)
#
# A target that writes the archive <file> (.tar.gz, or .zip when its name
# ends so) holding the one folder <folder> with the files of the entries,
# each "<source>|<path in the folder>"; sources may be generator
# expressions. The folder is staged in <work dir> by octave/MakePackage.cmake,
# again whenever a source changes.
function(velmora_add_package target file folder workDir)
  cmake_parse_arguments(PARSE_ARGV 4 arg "ALL" "" "FILES")
  set(manifest "${workDir}/manifest.cmake")
  file(GENERATE OUTPUT "${manifest}"
    CONTENT "set(VELMORA_PACKAGE_FILES [==[${arg_FILES}]==])\n")
  set(inputs "")
  foreach(entry IN LISTS arg_FILES)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 source)
    list(APPEND inputs "${source}")
  endforeach()
  set(script "${PROJECT_SOURCE_DIR}/octave/MakePackage.cmake")
  get_filename_component(name "${file}" NAME)
  add_custom_command(
    OUTPUT "${file}"
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifest}" "-DSTAGE=${workDir}/stage"
            "-DNAME=${folder}" "-DTARBALL=${file}" -P "${script}"
    DEPENDS ${inputs} "${manifest}" "${script}"
    COMMENT "Writing ${name}"
    VERBATIM)
  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${file}")
endfunction()
