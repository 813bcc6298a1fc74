# What a build of the MEX module is made of, read from the targets, so that
# builds outside CMake (mex, mkoctfile) can be checked against it and the
# Octave link can take the objects without a second list.

# velmora_link_closure(<target> <result>): <target> and every target it links,
# directly or not, each once, in link order (a target before the libraries it
# depends on).
function(velmora_link_closure target result)
  set(order "")
  set(pending ${target})
  # Breadth-first, moving a target behind every target that links it; the
  # dependency graph of the module is small and acyclic.
  while(pending)
    list(POP_FRONT pending name)
    if(NOT TARGET ${name})
      continue()
    endif()
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
      set(name ${aliased})
    endif()
    list(REMOVE_ITEM order ${name})
    list(APPEND order ${name})
    get_target_property(type ${name} TYPE)
    get_target_property(deps ${name} INTERFACE_LINK_LIBRARIES)
    if(NOT deps)
      set(deps "")
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linkDeps ${name} LINK_LIBRARIES)
      if(linkDeps)
        list(APPEND deps ${linkDeps})
      endif()
    endif()
    list(APPEND pending ${deps})
  endwhile()
  set(${result} ${order} PARENT_SCOPE)
endfunction()

# velmora_compiled_sources(<targets> <result>): the C and C++ sources of the
# targets, as absolute paths.
function(velmora_compiled_sources targets result)
  set(sources "")
  foreach(target IN LISTS targets)
    get_target_property(targetSources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    if(NOT targetSources)
      continue()
    endif()
    foreach(source IN LISTS targetSources)
      if(source MATCHES "\\.(c|cc|cpp|cxx)$")
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
        list(APPEND sources "${path}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(${result} ${sources} PARENT_SCOPE)
endfunction()
