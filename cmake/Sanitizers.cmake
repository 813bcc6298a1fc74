# Instrumented builds, both off by default.
#
# VELMORA_SANITIZE=ON: every target with AddressSanitizer (leaks included) and
#   UndefinedBehaviorSanitizer, float-to-int overflow included; the first report
#   aborts the process (no recovery), so a test that triggers one fails.
# VELMORA_FUZZ=ON: clang only; implies VELMORA_SANITIZE, adds libFuzzer coverage
#   instrumentation to every target and builds the fuzz/ targets.
#
# A sanitized module cannot be loaded by an uninstrumented host process, so
# anything that dlopens our code into octave checks VELMORA_SANITIZE first.
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_FUZZ "Build the libFuzzer targets (clang)" OFF)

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
