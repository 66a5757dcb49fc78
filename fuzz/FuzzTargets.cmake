# The fuzz targets' entries as one library. The libFuzzer executables of fuzz/ and the
# regression test of the normal suite (tests/hardening) both link it.
if(NOT TARGET mervanta_fuzz_targets)
  add_library(mervanta_fuzz_targets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FuzzInput.h
    ${CMAKE_CURRENT_LIST_DIR}/FuzzTarget.cpp ${CMAKE_CURRENT_LIST_DIR}/FuzzTarget.h
    ${CMAKE_CURRENT_LIST_DIR}/Targets.cpp ${CMAKE_CURRENT_LIST_DIR}/Targets.h
    ${CMAKE_CURRENT_LIST_DIR}/targets/TextTargets.cpp)
  target_include_directories(mervanta_fuzz_targets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(mervanta_fuzz_targets PUBLIC mervanta_core)
endif()

# The names of the targets, one libFuzzer executable fuzz_<name> each.
set(MERVANTA_FUZZ_TARGET_NAMES half_width remove_spaces storehouse)
