# Run by CPack over the staged release folder before it zips it
# (CPACK_PRE_BUILD_SCRIPTS): gives the deployment examples the line ends and
# byte-order marks Windows needs and writes SHA256SUMS (finish-release.py).
# A failure stops the package: no zip rather than one half made.
set(folder "${CPACK_TEMPORARY_DIRECTORY}")
execute_process(COMMAND "${CPACK_PARLOX_PYTHON}" "${CPACK_PARLOX_SOURCE_DIR}/cmake/finish-release.py" "${folder}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/finish-release.py failed (status ${status}): no release zip made")
endif()
