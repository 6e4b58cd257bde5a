# Run by CPack over the staged release folder before it zips it
# (CPACK_PRE_BUILD_SCRIPTS): signs Parlox.exe and the satellites when
# PARLOX_SIGN is on (scripts/sign.sh), then gives the deployment examples the
# line ends and byte-order marks Windows needs and writes SHA256SUMS over the
# signed files (finish-release.py). A failure stops the package: no zip
# rather than an unsigned or half-made one.
set(folder "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PARLOX_SIGN)
  execute_process(COMMAND bash "${CPACK_PARLOX_SOURCE_DIR}/scripts/sign.sh" "${folder}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/sign.sh failed (status ${status}): no release zip made")
  endif()
endif()
execute_process(COMMAND "${CPACK_PARLOX_PYTHON}" "${CPACK_PARLOX_SOURCE_DIR}/cmake/finish-release.py" "${folder}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/finish-release.py failed (status ${status}): no release zip made")
endif()
