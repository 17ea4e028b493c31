# The zip of a Windows build, `cpack -G ZIP` in its build folder: the whole installed tree
# (cmake/install.cmake) in one folder, qzt6150-demos-VERSION-win32 or -win64, to unpack anywhere.
# (The Debian packages are debhelper's: debian/.)
set(CPACK_PACKAGE_NAME ${QZTM6150_PROGRAMS_PACKAGE})
set(CPACK_PACKAGE_VENDOR "QZT-6150 demo developers")
set(CPACK_GENERATOR ZIP)
include(CPack)
