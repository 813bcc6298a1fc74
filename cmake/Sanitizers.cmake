# Instrumented builds, both off by default.
#
# VELMORA_SANITIZE=ON: every target with AddressSanitizer (leaks included) and
#   UndefinedBehaviorSanitizer, float-to-int overflow included; the first report
#   aborts the process (no recovery), so a test that triggers one fails.
# VELMORA_FUZZ=ON: clang only; implies VELMORA_SANITIZE, adds libFuzzer coverage
#   instrumentation to every target and builds the fuzz/ targets.
# VELMORA_TSAN=ON: clang only, not with the two above; every target with
#   ThreadSanitizer. Run with TSAN_OPTIONS=halt_on_error=1 so that the first
#   report fails the test. It checks the scalar code only where it is plain
#   loads and stores: 256-bit vector accesses are not instrumented.
#
# An instrumented module cannot be loaded by an uninstrumented host process,
# so anything that loads our code into octave (or builds it for another
# system) checks VELMORA_INSTRUMENTED, set by either, first.
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_FUZZ "Build the libFuzzer targets (clang)" OFF)
option(VELMORA_TSAN "Build with ThreadSanitizer (clang)" OFF)

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(VELMORA_SANITIZE ON CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELMORA_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VELMORA_SANITIZE needs g++ or clang")
  endif()
  set(VELMORA_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all)
  add_compile_options(${VELMORA_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
  add_link_options(${VELMORA_SANITIZER_FLAGS})
endif()

if(VELMORA_TSAN)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR VELMORA_SANITIZE)
    message(FATAL_ERROR "VELMORA_TSAN needs clang, and neither VELMORA_SANITIZE nor VELMORA_FUZZ")
  endif()
  set(VELMORA_SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(${VELMORA_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
  add_link_options(${VELMORA_SANITIZER_FLAGS})
  # Programs are linked by the C driver, with the C++ library named: the C++
  # driver adds the runtime's C++ part, whose global operator new[] clashes
  # with a program's own replacement (the tests' allocation probe). Heap
  # blocks are still seen where they come from, at malloc and free.
  string(REGEX REPLACE "clang\\+\\+" "clang" cDriver "${CMAKE_CXX_COMPILER}")
  set(CMAKE_CXX_LINK_EXECUTABLE
    "${cDriver} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -lstdc++ -lm")
endif()

if(VELMORA_SANITIZE OR VELMORA_TSAN)
  set(VELMORA_INSTRUMENTED ON)
else()
  set(VELMORA_INSTRUMENTED OFF)
endif()
