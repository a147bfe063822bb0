# The tests (BUILD_TESTING): unit and end-to-end tests when GoogleTest is
# there, the layer rule, and the checks of tests/checks/.

# A packager's build has no GoogleTest; the program and the checks need none.
find_package(GTest)
if(GTest_FOUND)
  include(GoogleTest)

  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(vornikal_test_support STATIC ${support_sources})
  target_include_directories(vornikal_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                          ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vornikal_test_support PUBLIC vornikal_core GTest::gtest)
  target_compile_definitions(vornikal_test_support PUBLIC VORNIKAL_BINARY="$<TARGET_FILE:vornikal>")

  # Unit tests sit beside the code: one test program per subsystem.
  foreach(sub platform driver config message)
    file(GLOB unit_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${sub}/*_test.cpp)
    if(unit_sources)
      add_executable(${sub}_tests ${unit_sources})
      target_link_libraries(${sub}_tests PRIVATE vornikal_test_support GTest::gtest_main)
      gtest_discover_tests(${sub}_tests DISCOVERY_MODE PRE_TEST)
    endif()
  endforeach()

  # End-to-end tests run the real binary on fixture trees.
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
  if(e2e_sources)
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
# and valgrind cannot run them, so it has no checks.
if(NOT VORNIKAL_SANITIZE AND NOT VORNIKAL_FUZZ)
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
