# Results are bit-exact against the plain scalar arithmetic, so no target may
# contract a*b+c into a fused multiply-add or relax IEEE semantics.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic)
elseif(MSVC)
  add_compile_options(/fp:precise /W4)
endif()
