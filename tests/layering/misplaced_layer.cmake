# Copies doc/architecture.md and src/ to WORK_DIR, moves mapin down into the
# layer of params, which it uses, and expects scripts/check-layering to name
# that edge and fail.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/doc)
file(READ ${SOURCE_DIR}/doc/architecture.md page)
string(REGEX REPLACE "\n3  geometry   mapin" "\n3  geometry" moved "${page}")
string(REGEX REPLACE "\n2  params" "\n2  mapin   params" moved "${moved}")
if(moved STREQUAL page)
  message(FATAL_ERROR "the layer diagram of doc/architecture.md has no line '3  geometry   mapin'")
endif()
file(WRITE ${WORK_DIR}/doc/architecture.md "${moved}")
file(COPY ${SOURCE_DIR}/src DESTINATION ${WORK_DIR})
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/check-layering ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT status EQUAL 1 OR NOT out MATCHES "mapin \\(layer 2\\) uses params \\(layer 2\\)")
  message(FATAL_ERROR "check-layering passed a module above a layer it uses (status ${status}): ${out}")
endif()
