# Packages of the installed tree (cmake/install.cmake): from a Linux build the Debian packages,
# `cpack -G DEB`, one for each install component; from a Windows build one zip of the whole tree,
# `cpack -G ZIP`. Run from the build folder.
set(CPACK_PACKAGE_NAME ${QZTM6150_PROGRAMS_PACKAGE})
set(CPACK_PACKAGE_VENDOR "QZT-6150 demo developers")
set(CPACK_PACKAGE_CONTACT "QZT-6150 demo developers <demos@qzt6150.example>")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# libqztm6150-1_1.0.0_amd64.deb and so on, with the stripped binaries' debug symbols in
# libqztm6150-1-dbgsym_1.0.0_amd64.ddeb and qzt6150-demos-dbgsym_1.0.0_amd64.ddeb.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debug_packages.cmake)
# Control files and maintainer scripts get the modes Debian wants, whatever their modes in the tree.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Dependencies on the system's libraries are worked out from the binaries. The programs' one on
# the module is the package's own (CPACK_COMPONENT_PROGRAMS_DEPENDS): dpkg-shlibdeps reads the
# module as built, in the build folder, since it is in another package than the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each package's description: its synopsis on the first line, then the long description. (No
# CPACK_PACKAGE_DESCRIPTION_SUMMARY: the DEB generator would put it before every package's own
# synopsis, as a synopsis shared by all three.)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QZTM6150_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(JOIN "\n" CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "simulated QZT-6150 motion module, shared library"
  "QZTM6150, a simulated module for the QZT-6150 four-axis motion control card:"
  "it moves its axes in (scaled) real time, traces every call and injects"
  "failures, so that programs written for the card run without it.")
# The library's shlibs entry, for the packages of programs linked against it, and the trigger
# that updates the loader's cache when it is installed or removed.
set(control_folder ${CMAKE_CURRENT_BINARY_DIR}/packaging/control)
file(WRITE ${control_folder}/shlibs
  "libQZTM6150 ${PROJECT_VERSION_MAJOR} ${QZTM6150_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${control_folder}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${control_folder}/shlibs ${control_folder}/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QZTM6150_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "simulated QZT-6150 motion module, development files"
  "The header of the QZT-6150 motion library and the one of what only the"
  "simulated module offers, the link to the module, a CMake package"
  "(find_package(QZTM6150)) and a pkg-config file, for building programs of"
  "one's own against the simulated module.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${QZTM6150_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
# The trace plotter runs on Debian's python3 with matplotlib.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "python3, python3-matplotlib")
string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "QZT-6150 demo programs on the simulated motion module"
  "CompareDemo and ExtModeDemo, console demonstration programs for the QZT-6150"
  "four-axis motion control card, which run on the simulated module without the"
  "card; virtual-time, which runs a program on a virtual clock; and"
  "qztm6150-plot-trace, which draws an axis's run from a trace of the module.")
# Python writes compiled copies of the plotter's modules beside them when root runs it; they go
# before the package's files do.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm)

include(CPack)
