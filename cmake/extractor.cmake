# The self-extracting archive: its DOS program (an MZ stub the packer puts
# in front of a ZIP archive), the same program for the host, and their tests.

# Wraps a one-segment image in an MZ header (DOS loads only the image, so a
# file may carry data behind it).
add_executable(mz_wrap ${CMAKE_SOURCE_DIR}/tools/dos/mz_wrap.cpp)

# The DOS stub, compiled as the DOS build compiles the core.
set(KESTRAL_STUB_SOURCES
    ${CMAKE_SOURCE_DIR}/zip/crc32.cpp ${CMAKE_SOURCE_DIR}/zip/inflate.cpp
    ${CMAKE_SOURCE_DIR}/zip/zip_reader.cpp ${CMAKE_SOURCE_DIR}/zip/dos_name.cpp
    ${CMAKE_SOURCE_DIR}/zip/extract.cpp
    ${CMAKE_SOURCE_DIR}/platform/dos/extract/door.cpp
    ${CMAKE_SOURCE_DIR}/platform/dos/extract/main.cpp ${CMAKE_SOURCE_DIR}/platform/dos/bios.cpp)
set(KESTRAL_STUB ${CMAKE_BINARY_DIR}/dos/KXSTUB.EXE)
add_custom_command(
  OUTPUT ${KESTRAL_STUB}
  COMMAND ${CMAKE_SOURCE_DIR}/platform/dos/build_com.sh ${CMAKE_BINARY_DIR}/dos/KXSTUB.BIN
          ${KESTRAL_STUB_SOURCES}
  COMMAND $<TARGET_FILE:mz_wrap> ${CMAKE_BINARY_DIR}/dos/KXSTUB.BIN ${KESTRAL_STUB}
  DEPENDS ${KESTRAL_STUB_SOURCES} mz_wrap ${CMAKE_SOURCE_DIR}/platform/dos/build_com.sh
          ${CMAKE_SOURCE_DIR}/platform/dos/crt0.S ${CMAKE_SOURCE_DIR}/platform/dos/crt0_data.inc
          ${CMAKE_SOURCE_DIR}/platform/dos/com.ld
          ${CMAKE_SOURCE_DIR}/platform/dos/runtime.cpp
  COMMENT "DOS extractor stub")
add_custom_target(kxstub ALL DEPENDS ${KESTRAL_STUB})

add_executable(kestral-extract ${CMAKE_SOURCE_DIR}/platform/host/extract/main.cpp
               ${CMAKE_SOURCE_DIR}/platform/host/extract/door.cpp)
target_link_libraries(kestral-extract PRIVATE kestral_core)

# The inflater against zlib, and the extractor on real archives.
target_sources(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/inflate_fuzz.cpp)
target_compile_definitions(unit_tests PRIVATE KESTRAL_FUZZ_REGRESSION
  KESTRAL_EXTRACT_PATH="$<TARGET_FILE:kestral-extract>" KESTRAL_STUB_PATH="${KESTRAL_STUB}"
  KESTRAL_INFLATE_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/inflate")
target_link_libraries(unit_tests PRIVATE z)
add_dependencies(unit_tests kestral-extract kxstub)

add_test(NAME dos_extract_check
         COMMAND ${CMAKE_SOURCE_DIR}/tests/dos/extract_in_dosbox.sh ${KESTRAL_STUB})
set_tests_properties(dos_extract_check PROPERTIES TIMEOUT 120)

# kestral-extract runs beside kestral-install; the stub goes where
# kestral-prep looks for it.
install(TARGETS kestral-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KESTRAL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestral)
