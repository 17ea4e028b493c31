# Install rules in the GNU layout (folders in cmake/install_dirs.cmake): the simulated module's
# shared library; its headers, the .so link, the CMake package and the pkg-config file; the two
# programs, the virtual-time library with its launcher, the trace plotter and the manual pages; the
# README, the licence, the manual in docs/ and the example program. The Debian packages split this
# tree in three as debian/*.install say; a Windows build's zip holds the whole of it.
# Nothing of the tests, the benchmarks or the static layers of the module (sim_model, sim_module,
# sim_edges) is installed.

install(TARGETS CompareDemo ExtModeDemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs find the module relative to where they lie, so an installed tree runs wherever it
# is unpacked, with no LD_LIBRARY_PATH.
file(RELATIVE_PATH programs_to_libraries ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(CompareDemo ExtModeDemo PROPERTIES
  INSTALL_RPATH "$ORIGIN/${programs_to_libraries}")

# The README, the licence, the manual in docs/ and the example program in examples/, laid out as
# in the tree, so their links between each other, to the picture and to the example resolve where
# they are installed (.ci/check-links --installed checks). CONTRIBUTING.md is about working on the
# tree and stays in it.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The virtual-time library and its launcher, which finds the library beside it (in the build
# folder's bin/, and on Windows) or in this folder, relative to bin/, so this folder alone says where
# the library lies.
if(TARGET virtual_time)
  install(TARGETS virtual_time LIBRARY DESTINATION ${QZTM6150_PRELOAD_DIR})
  target_compile_definitions(virtual_time_launcher PRIVATE
    VIRTUAL_TIME_LIBRARY_FOLDER="${QZTM6150_PROGRAMS_TO_PRELOAD_DIR}")
  # Exported apart from the module, as QZTM6150::virtual-time in a file of the CMake package's
  # own that installs with the launcher (debian/: the programs' package, not the development one).
  set_target_properties(virtual_time_launcher PROPERTIES EXPORT_NAME virtual-time)
  install(TARGETS virtual_time_launcher EXPORT QZTM6150VirtualTimeTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# With a card's library the module, its header and its packages are the card's to install.
if(QZTM6150_LIBRARY STREQUAL "")
  install(TARGETS QZTM6150 EXPORT QZTM6150Targets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # QZTM6150Sim.h, what only the simulated module offers, lies beside the one interface.
  install(FILES motion/QZTM6150.h sim/include/QZTM6150Sim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # find_package(QZTM6150 1.0 CONFIG) gives QZTM6150::QZTM6150, and QZTM6150::virtual-time where
  # the launcher is installed; every 1.x satisfies a request for 1.0.
  include(CMakePackageConfigHelpers)
  set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/QZTM6150)
  install(EXPORT QZTM6150Targets NAMESPACE QZTM6150:: DESTINATION ${package_folder})
  if(TARGET virtual_time_launcher)
    install(EXPORT QZTM6150VirtualTimeTargets NAMESPACE QZTM6150:: DESTINATION ${package_folder})
  endif()
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES cmake/QZTM6150Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
    DESTINATION ${package_folder})
endif()

# A zip unpacked anywhere has no fixed prefix and Windows no man pages: what follows is for the
# Unix trees and the Debian packages only.
if(WIN32)
  return()
endif()

# The pkg-config file and the manual pages name the prefix installed to, so they are written at
# install time, when `cmake --install --prefix` or a package's prefix is known, from their
# templates with these values:
#   @QZTM6150_VERSION@     the project's version
#   @QZTM6150_PREFIX@      the prefix, absolute
#   @QZTM6150_LIBDIR@, @QZTM6150_INCLUDEDIR@   for pkg-config: a folder given as an absolute path
#                          stays that path; a relative one is under ${prefix}, so that
#                          --define-variable=prefix moves it with the tree
#   @QZTM6150_DOCDIR@      the documentation folder, absolute
foreach(folder LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${folder}}")
    set(pc_${folder} "${CMAKE_INSTALL_${folder}}")
  else()
    set(pc_${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
  endif()
endforeach()
# Bracket arguments keep ${prefix} as it is for the pkg-config file.
install(CODE "
  get_filename_component(QZTM6150_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(QZTM6150_VERSION \"${PROJECT_VERSION}\")
  set(QZTM6150_LIBDIR [=[${pc_LIBDIR}]=])
  set(QZTM6150_INCLUDEDIR [=[${pc_INCLUDEDIR}]=])
  get_filename_component(QZTM6150_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\" ABSOLUTE
                         BASE_DIR \"\${QZTM6150_PREFIX}\")")
# install_configured(TEMPLATE OUTPUT DESTINATION): writes OUTPUT from TEMPLATE at install time and
# installs it into DESTINATION.
function(install_configured template output destination)
  install(CODE "configure_file(\"${template}\" \"${output}\" @ONLY)")
  install(FILES ${output} DESTINATION ${destination})
endfunction()

if(QZTM6150_LIBRARY STREQUAL "")
  install_configured(${CMAKE_CURRENT_SOURCE_DIR}/cmake/QZTM6150.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/QZTM6150.pc ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

set(manual_pages CompareDemo.1 ExtModeDemo.1 qztm6150-plot-trace.1)
if(TARGET virtual_time_launcher)
  list(APPEND manual_pages virtual-time.1)
endif()
foreach(page IN LISTS manual_pages)
  install_configured(${CMAKE_CURRENT_SOURCE_DIR}/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The trace plotter as the command qztm6150-plot-trace, which finds its Python package in the
# data folder of its own tree.
install(PROGRAMS tools/plot-trace DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME qztm6150-plot-trace)
install(DIRECTORY tools/trace_plot DESTINATION ${QZTM6150_DATA_DIR}
  FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)
