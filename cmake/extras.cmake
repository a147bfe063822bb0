# Optional parts of the build, each in its own folder.
if(EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
include(${PROJECT_SOURCE_DIR}/cmake/install.cmake OPTIONAL)
include(${PROJECT_SOURCE_DIR}/cmake/fuzz.cmake OPTIONAL)
