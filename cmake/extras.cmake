# Optional parts of the build, each in its own folder.
# The benchmark measures the release build only.
if(EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt AND NOT VORNIKAL_SANITIZE)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
include(${PROJECT_SOURCE_DIR}/cmake/install.cmake OPTIONAL)
include(${PROJECT_SOURCE_DIR}/cmake/fuzz.cmake OPTIONAL)
