# Run by CPack once the zip is made (CPACK_POST_BUILD_SCRIPTS): SHA256SUMS
# beside the zip and the MSI, naming both in sha256sum's format (the zip
# alone with PARLOX_MSI off), so that `sha256sum -c SHA256SUMS` checks a
# download of the two.
string(REGEX REPLACE "^Parlox-(.*)-win64$" "\\1" version "${CPACK_PACKAGE_FILE_NAME}")
# The zip is still where CPack made it (CPACK_PACKAGE_FILES); the MSI is in
# its place already.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "/Parlox-${version}-win64\\.zip$")
set(sums "")
set(msi "")
if(CPACK_PARLOX_MSI)
  set(msi "${CPACK_PACKAGE_DIRECTORY}/Parlox-${version}-x64.msi")
endif()
foreach(file ${CPACK_PACKAGE_FILES} ${msi})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file} for SHA256SUMS")
  endif()
  file(SHA256 "${file}" hash)
  get_filename_component(name "${file}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
list(LENGTH CPACK_PACKAGE_FILES zips)
if(NOT zips EQUAL 1)
  message(FATAL_ERROR "no single zip among CPack's packages for SHA256SUMS")
endif()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
