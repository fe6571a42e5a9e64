# cmake -P script: install orient from BUILD_DIR into a scratch prefix, then
# configure, build and run the project in CONSUMER_SOURCE against that prefix.
# With TJMAP_SOURCE set, the consumer instead takes orient from that source tree
# with add_subdirectory, and nothing is installed.
foreach(var BUILD_DIR WORK_DIR CONSUMER_SOURCE GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_consumer.cmake: ${var} is not set")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

if(TJMAP_SOURCE)
  run_step("configure consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${consumer_build}
           -G ${GENERATOR}
           -DTJMAP_SOURCE=${TJMAP_SOURCE}
           -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
           "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
           "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
           -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  run_step("build consumer" ${CMAKE_COMMAND} --build ${consumer_build} --target orient_consumer)
  run_step("run consumer" ${consumer_build}/orient_consumer)
  return()
endif()

run_step("install orient" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
         --component orient)
run_step("configure consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${consumer_build}
         -G ${GENERATOR}
         -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
         -DCMAKE_BUILD_TYPE=${BUILD_TYPE})

# The package must come from the scratch prefix, not from some other install.
file(STRINGS ${consumer_build}/CMakeCache.txt found_dir REGEX "^tjmap_DIR:")
string(REGEX REPLACE "^tjmap_DIR:[A-Z]+=" "" found_dir "${found_dir}")
file(REAL_PATH ${prefix} real_prefix)
file(REAL_PATH ${found_dir} real_found)
string(FIND "${real_found}" "${real_prefix}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "tjmap was found in ${found_dir}, not under ${prefix}")
endif()

run_step("build consumer" ${CMAKE_COMMAND} --build ${consumer_build})
run_step("run consumer" ${consumer_build}/orient_consumer)
