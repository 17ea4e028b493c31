# Packages of the installed tree (cmake/install.cmake): from a Linux build a Debian package,
# `cpack -G DEB`; from a Windows build a zip, `cpack -G ZIP`. Run from the build folder.
set(CPACK_PACKAGE_NAME ${QZTM6150_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "QZT-6150 demo developers")
set(CPACK_PACKAGE_CONTACT "QZT-6150 demo developers <demos@qzt6150.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QZT-6150 demo programs and simulated motion module")
# One paragraph, a line each, as the Debian control file wants its long description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "CompareDemo and ExtModeDemo, console demonstration programs for the QZT-6150"
  "four-axis motion control module, with QZTM6150, a simulated module that moves"
  "its axes in (scaled) real time, traces every call and injects failures, so"
  "that the programs, and programs of one's own, run without the card. With the"
  "library's header, a CMake package, a pkg-config file, and a preload library"
  "that runs a program on a virtual clock.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# qzt6150-demos_1.0.0_amd64.deb; its dependencies are worked out from the binaries.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
