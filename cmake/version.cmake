# The version the commands print for --version: the project's version, and
# from a git checkout also `git describe`, taken at every build so that a
# new commit shows without configuring again. The header is rewritten only
# when its text changes, so an unchanged version rebuilds nothing.
set(KESTRAL_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/kestral_version.h)
add_custom_target(kestral_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${KESTRAL_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${KESTRAL_VERSION_HEADER}
  COMMENT "")
add_library(kestral_version INTERFACE)
target_include_directories(kestral_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(kestral_version kestral_version_header)
foreach(command kestral-install kestral-prep kestral-dosbox kestral-qemu kestral-extract)
  if(TARGET ${command})
    target_link_libraries(${command} PRIVATE kestral_version)
  endif()
endforeach()
