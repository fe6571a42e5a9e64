# The fuzz targets: fuzz/<name>_fuzz.cpp each, with the shared harness code.
# Included by fuzz/CMakeLists.txt (libFuzzer builds) and by the test suite, which
# replays each target's seed corpus and regression inputs without libFuzzer.
set(tjmap_fuzz_targets free_format fixed_lines run_params orientation_map segment_file run check ctf junctions)
set(tjmap_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

# A target's harness: its entry point and the shared code, linked to the product.
function(tjmap_add_fuzz_harness executable target)
  add_executable(${executable} ${tjmap_fuzz_dir}/${target}_fuzz.cpp ${tjmap_fuzz_dir}/harness.cpp
                               ${ARGN})
  target_include_directories(${executable} PRIVATE ${tjmap_fuzz_dir})
  target_link_libraries(${executable} PRIVATE tjmap_driver tjmap_check tjmap_junctions tjmap_warnings)
endfunction()
