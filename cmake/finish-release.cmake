# Run by CPack over the staged release folder before it zips it
# (CPACK_PRE_BUILD_SCRIPTS): finish-release.py gives the deployment examples
# the release's version, makes the per-code copies of them and gives them the
# line ends and byte-order marks Windows needs; with PARLOX_SIGN on,
# scripts/sign.sh then signs Parlox.exe, the satellites and every PowerShell
# script over those final bytes; then SHA256SUMS over the signed files, and
# last the MSI of the same binaries (msi/make-msi.py), signed likewise. A
# failure stops the package: no zip rather than an unsigned or half-made one.
set(folder "${CPACK_TEMPORARY_DIRECTORY}")
# The version as the zip's name carries it (all four parts of the project's).
string(REGEX REPLACE "^Parlox-(.*)-win64$" "\\1" version "${CPACK_PACKAGE_FILE_NAME}")
execute_process(COMMAND "${CPACK_PARLOX_PYTHON}" "${CPACK_PARLOX_SOURCE_DIR}/cmake/finish-release.py" examples "${folder}"
                        "${version}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/finish-release.py examples failed (status ${status}): no release zip made")
endif()
if(CPACK_PARLOX_SIGN)
  execute_process(COMMAND bash "${CPACK_PARLOX_SOURCE_DIR}/scripts/sign.sh" "${folder}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/sign.sh failed (status ${status}): no release zip made")
  endif()
endif()
execute_process(COMMAND "${CPACK_PARLOX_PYTHON}" "${CPACK_PARLOX_SOURCE_DIR}/cmake/finish-release.py" sums "${folder}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/finish-release.py sums failed (status ${status}): no release zip made")
endif()

# The Windows Installer package beside the zip, made of the folder's (signed)
# binaries and the custom actions' DLL (signed too, in a folder of its own:
# it is not shipped in the zip); then the package itself signed. A failure
# stops the package here as well.
if(NOT CPACK_PARLOX_MSI)
  return()
endif()
set(msi "${CPACK_PACKAGE_DIRECTORY}/Parlox-${version}-x64.msi")
set(action_folder "${CPACK_TOPLEVEL_DIRECTORY}/msi-action")
file(REMOVE_RECURSE "${action_folder}")
file(REMOVE "${msi}")
file(COPY "${CPACK_PARLOX_ACTION_DLL}" DESTINATION "${action_folder}")
if(CPACK_PARLOX_SIGN)
  execute_process(COMMAND bash "${CPACK_PARLOX_SOURCE_DIR}/scripts/sign.sh" --files "${action_folder}/ParloxAction.dll"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/sign.sh failed on ParloxAction.dll (status ${status}): no release made")
  endif()
endif()
execute_process(COMMAND "${CPACK_PARLOX_PYTHON}" "${CPACK_PARLOX_SOURCE_DIR}/msi/make-msi.py" "${folder}" "${version}"
                        "${action_folder}/ParloxAction.dll" "${msi}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msi/make-msi.py failed (status ${status}): no release made")
endif()
if(CPACK_PARLOX_SIGN)
  execute_process(COMMAND bash "${CPACK_PARLOX_SOURCE_DIR}/scripts/sign.sh" --files "${msi}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${msi}")
    message(FATAL_ERROR "scripts/sign.sh failed on the MSI (status ${status}): no release made")
  endif()
endif()
