# The tests (BUILD_TESTING): unit and end-to-end tests when GoogleTest is
# there, the layer rule, and the checks of tests/checks/.

# A packager's build has no GoogleTest; the program and the checks need none.
# A Windows build has no GoogleTest package for its compiler: it builds
# Debian's sources (googletest) with it instead.
set(vornikal_gtest_sources /usr/src/googletest)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(EXISTS ${vornikal_gtest_sources}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${vornikal_gtest_sources} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Not our code: its warnings are not ours to fail on.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
    set(GTest_FOUND TRUE)
  endif()
else()
  find_package(GTest)
endif()
if(GTest_FOUND)
  include(GoogleTest)

  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  if(WIN32)
    # What only the end-to-end tests use: starting, tracing and killing runs
    # of the binary with POSIX calls.
    list(FILTER support_sources EXCLUDE REGEX "/(run_vornikal|traced_kill|injected_run)\\.cpp$")
  endif()
  add_library(vornikal_test_support STATIC ${support_sources})
  target_include_directories(vornikal_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                          ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vornikal_test_support PUBLIC vornikal_core GTest::gtest)
  target_compile_definitions(vornikal_test_support PUBLIC VORNIKAL_BINARY="$<TARGET_FILE:vornikal>")

  # Unit tests sit beside the code: one test program per subsystem.
  foreach(sub platform driver config message)
    file(GLOB unit_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${sub}/*_test.cpp)
    if(sub STREQUAL platform AND WIN32)
      # The Win32 host layer's own tests.
      file(GLOB win32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/win32/*_test.cpp)
      list(APPEND unit_sources ${win32_sources})
    endif()
    if(unit_sources)
      add_executable(${sub}_tests ${unit_sources})
      target_link_libraries(${sub}_tests PRIVATE vornikal_test_support GTest::gtest_main)
      if(WIN32)
        # Nothing beside the .exe, as for the program. The list of tests is
        # taken through the emulator, slow to start the first time.
        target_link_options(${sub}_tests PRIVATE -static)
        if(CMAKE_CROSSCOMPILING_EMULATOR)
          # Wine in a prefix of this build, its server started detached.
          set_target_properties(${sub}_tests PROPERTIES CROSSCOMPILING_EMULATOR
            "${PROJECT_SOURCE_DIR}/scripts/wine-run;${PROJECT_BINARY_DIR}/wine")
        endif()
        gtest_discover_tests(${sub}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
      else()
        gtest_discover_tests(${sub}_tests DISCOVERY_MODE PRE_TEST)
      endif()
    endif()
  endforeach()

  # End-to-end tests run the real binary on fixture trees, with POSIX calls.
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
  if(e2e_sources AND NOT WIN32)
    add_executable(e2e_tests ${e2e_sources})
    target_link_libraries(e2e_tests PRIVATE vornikal_test_support GTest::gtest_main)
    add_dependencies(e2e_tests vornikal)
    # Labelled, so that the windows check runs them again with the .exe.
    gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)
  endif()
else()
  message(STATUS "GoogleTest not found (Debian: libgtest-dev): "
                 "the unit and end-to-end tests are left out")
endif()

# The layers of src/ point one way; the order is written in the script.
add_test(NAME layers COMMAND bash ${PROJECT_SOURCE_DIR}/tests/layers/check_layers.sh
                             ${PROJECT_SOURCE_DIR}/src)

# The checks try the release binary with outside tools (valgrind, crashmail,
# lintian, ...): `ctest -L check`, or one of them by its name as a label. A
# check whose tool is missing exits 77 and counts as skipped (tests/checks/
# require.bash). A sanitizer build has other binaries than the ones shipped,
# and valgrind cannot run them, so it has no checks; nor has a Windows build,
# whose binary the checks' tools cannot run.
if(NOT VORNIKAL_SANITIZE AND NOT VORNIKAL_FUZZ AND NOT WIN32)
  file(GLOB check_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/checks/*.sh)
  foreach(script ${check_scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME check-${name} COMMAND bash ${script})
    set_tests_properties(check-${name} PROPERTIES
      LABELS "check;${name}"
      SKIP_RETURN_CODE 77
      ENVIRONMENT "BUILD=${PROJECT_BINARY_DIR};VORNIKAL_VERSION=${VORNIKAL_VERSION};CXX=${CMAKE_CXX_COMPILER}")
  endforeach()
  # The fuzz smoke run builds its own tree and keeps every core busy.
  set_tests_properties(check-fuzz-smoke PROPERTIES RUN_SERIAL ON)
  # So does the windows check, which runs the whole-run tests again under wine.
  set_tests_properties(check-windows PROPERTIES RUN_SERIAL ON)
endif()
