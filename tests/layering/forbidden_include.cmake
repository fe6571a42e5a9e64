# Copies doc/architecture.md and src/ to WORK_DIR, adds an include of postscript to
# orient, and expects scripts/check-layering to name that edge and fail.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/doc/architecture.md DESTINATION ${WORK_DIR}/doc)
file(COPY ${SOURCE_DIR}/src DESTINATION ${WORK_DIR})
file(WRITE ${WORK_DIR}/src/orient/probe.cpp "#include \"postscript/ps_map.hpp\"\n")
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/check-layering ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT status EQUAL 1 OR NOT out MATCHES "src/orient/probe.cpp: includes postscript/")
  message(FATAL_ERROR "check-layering passed a forbidden include (status ${status}): ${out}")
endif()
