# The fuzz targets' entries as one library. The libFuzzer executables of fuzz/ and the
# regression test of the normal suite (tests/hardening) both link it.
if(NOT TARGET mervanta_fuzz_targets)
  add_library(mervanta_fuzz_targets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FuzzInput.h
    ${CMAKE_CURRENT_LIST_DIR}/FuzzTarget.cpp ${CMAKE_CURRENT_LIST_DIR}/FuzzTarget.h
    ${CMAKE_CURRENT_LIST_DIR}/Targets.cpp ${CMAKE_CURRENT_LIST_DIR}/Targets.h
    ${CMAKE_CURRENT_LIST_DIR}/FuzzProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/FuzzProgram.h
    ${CMAKE_CURRENT_LIST_DIR}/targets/TextTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targets/UncTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targets/UploadTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targets/XlsTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targets/XlsxTargets.cpp)
  target_include_directories(mervanta_fuzz_targets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  # libzip for the package seeds made in code; the empty database for the program directory.
  target_link_libraries(mervanta_fuzz_targets PUBLIC mervanta_core PRIVATE PkgConfig::LIBZIP)
  target_compile_definitions(mervanta_fuzz_targets PRIVATE MERVANTA_EMPTY_DB="${CMAKE_BINARY_DIR}/data.db")
  add_dependencies(mervanta_fuzz_targets mervanta_empty_db)
endif()

# The names of the targets, one libFuzzer executable fuzz_<name> each.
set(MERVANTA_FUZZ_TARGET_NAMES half_width remove_spaces storehouse unc_document unc_package xls_reader xls_writer
  xlsx_reader upload_response)
