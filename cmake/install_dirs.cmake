# Where the installed tree puts its files, in the GNU layout. Known before the targets are made, so
# that a program can find what it needs relative to where it lies.

# The README and the manual go into the documentation folder of the package that holds the
# programs, qzt6150-demos (debian/), unless CMAKE_INSTALL_DOCDIR is given. (A build folder that
# once built GoogleTest from source may have that variable cached empty.)
set(QZTM6150_PROGRAMS_PACKAGE qzt6150-demos)
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/${QZTM6150_PROGRAMS_PACKAGE})
endif()
# On a Linux with multiarch folders the libraries lie in the architecture's folder under every
# prefix (lib/x86_64-linux-gnu), as Debian's packages want them: the installed tree and the
# packages then hold the same files in the same places.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# Folders of this project's own under the library and data folders: the virtual-time library,
# which nothing links against and its launcher finds through this path (on Windows, where a DLL is
# found beside the program, the programs' folder), and the plotter's Python package.
if(WIN32)
  set(QZTM6150_PRELOAD_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(QZTM6150_PRELOAD_DIR ${CMAKE_INSTALL_LIBDIR}/qztm6150)
endif()
# The virtual-time library's folder relative to the programs', where the launcher looks for it.
file(RELATIVE_PATH QZTM6150_PROGRAMS_TO_PRELOAD_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${QZTM6150_PRELOAD_DIR})
set(QZTM6150_DATA_DIR ${CMAKE_INSTALL_DATADIR}/qztm6150)
