# GoogleTest for the test suites, as the targets GTest::gtest and
# GTest::gtest_main: the installed package, or, when VELMORA_GTEST_SOURCE_DIR
# names a GoogleTest source tree, built from it with this build's compiler and
# flags (a cross build, where no installed library fits the target; Debian's
# googletest package ships the tree in /usr/src/googletest).
if(VELMORA_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMORA_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
    message(FATAL_ERROR "${VELMORA_GTEST_SOURCE_DIR} does not define GTest::gtest and GTest::gtest_main")
  endif()
else()
  find_package(GTest REQUIRED)
endif()
