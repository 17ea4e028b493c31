# Install rules in the GNU layout (folders in cmake/install_dirs.cmake), each in the component of
# the package that holds it (cmake/package.cmake):
#   runtime      the simulated module's shared library
#   development  its headers, the .so link, the CMake package and the pkg-config file
#   programs     the two programs, the virtual-time library with its launcher, the trace plotter,
#                the manual pages, the documentation and the example program
# Nothing of the tests, the benchmarks or the static layers of the module (sim_model, sim_module,
# sim_edges) is installed.

install(TARGETS CompareDemo ExtModeDemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT programs)
# The programs find the module relative to where they lie, so an installed tree runs wherever it
# is unpacked, with no LD_LIBRARY_PATH.
file(RELATIVE_PATH programs_to_libraries ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(CompareDemo ExtModeDemo PROPERTIES
  INSTALL_RPATH "$ORIGIN/${programs_to_libraries}")

# The README, the manual in docs/ and the example program in examples/, laid out as in the tree, so
# their links between each other, to the picture and to the example resolve where they are
# installed (.ci/check-links --installed checks). CONTRIBUTING.md is about working on the tree and
# stays in it.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT programs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT programs)

# The virtual-time library and its launcher, which finds the library beside it (in the build
# folder's bin/, and on Windows) or in this folder, relative to bin/, so this folder alone says where
# the library lies.
if(TARGET virtual_time)
  install(TARGETS virtual_time LIBRARY DESTINATION ${QZTM6150_PRELOAD_DIR} COMPONENT programs)
  file(RELATIVE_PATH programs_to_virtual_time ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${QZTM6150_PRELOAD_DIR})
  target_compile_definitions(virtual_time_launcher PRIVATE
    VIRTUAL_TIME_LIBRARY_FOLDER="${programs_to_virtual_time}")
  install(TARGETS virtual_time_launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT programs)
endif()

# With a card's library the module, its header and its packages are the card's to install.
if(QZTM6150_LIBRARY STREQUAL "")
  install(TARGETS QZTM6150 EXPORT QZTM6150Targets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
      NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # QZTM6150Sim.h, what only the simulated module offers, lies beside the one interface.
  install(FILES motion/QZTM6150.h sim/include/QZTM6150Sim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)

  # find_package(QZTM6150 1.0 CONFIG) gives QZTM6150::QZTM6150; every 1.x satisfies a request for
  # 1.0.
  include(CMakePackageConfigHelpers)
  set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/QZTM6150)
  install(EXPORT QZTM6150Targets NAMESPACE QZTM6150:: DESTINATION ${package_folder}
    COMPONENT development)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES cmake/QZTM6150Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
    DESTINATION ${package_folder} COMPONENT development)
endif()

# A zip unpacked anywhere has no fixed prefix and Windows no man or Debian conventions: what
# follows is for the Unix trees and the Debian packages only.
if(WIN32)
  return()
endif()

# The pkg-config file names the prefix installed to, so it is written at install time, when
# `cmake --install --prefix` or a package's prefix is known.
if(QZTM6150_LIBRARY STREQUAL "")
  # A folder given as an absolute path stays that path; a relative one is under ${prefix}, so that
  # --define-variable=prefix moves it with the tree.
  foreach(folder LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${folder}}")
      set(pc_${folder} "${CMAKE_INSTALL_${folder}}")
    else()
      set(pc_${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
    endif()
  endforeach()
  set(pkg_config_file ${CMAKE_CURRENT_BINARY_DIR}/QZTM6150.pc)
  # Bracket arguments keep ${prefix} as it is for the pkg-config file.
  install(CODE "
    get_filename_component(QZTM6150_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(QZTM6150_LIBDIR [=[${pc_LIBDIR}]=])
    set(QZTM6150_INCLUDEDIR [=[${pc_INCLUDEDIR}]=])
    set(QZTM6150_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/QZTM6150.pc.in\" \"${pkg_config_file}\"
                   @ONLY)" COMPONENT development)
  install(FILES ${pkg_config_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endif()

# The trace plotter as the command qztm6150-plot-trace, which finds its Python package in the
# data folder of its own tree.
install(PROGRAMS tools/plot-trace DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME qztm6150-plot-trace COMPONENT programs)
install(DIRECTORY tools/trace_plot DESTINATION ${QZTM6150_DATA_DIR} COMPONENT programs
  FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)

# Manual pages and the changelog, compressed as Debian wants them: at the highest level, without
# the name and time of the file compressed, so that a build gives the same bytes every time.
set(compressed_files)
function(compress source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()

set(manual_pages CompareDemo.1 ExtModeDemo.1 qztm6150-plot-trace.1)
if(TARGET virtual_time_launcher)
  list(APPEND manual_pages virtual-time.1)
endif()
foreach(page IN LISTS manual_pages)
  compress(${CMAKE_CURRENT_SOURCE_DIR}/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT programs)
endforeach()
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
compress(${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog ${changelog})
add_custom_target(compressed_documentation ALL DEPENDS ${compressed_files})

# Every package's documentation folder holds the copyright and the changelog.
set(documentation_folders programs ${CMAKE_INSTALL_DOCDIR})
if(QZTM6150_LIBRARY STREQUAL "")
  list(APPEND documentation_folders
    runtime ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QZTM6150_RUNTIME_PACKAGE}
    development ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QZTM6150_DEVELOPMENT_PACKAGE})
  install(FILES packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${QZTM6150_RUNTIME_PACKAGE} COMPONENT runtime)
endif()
while(documentation_folders)
  list(POP_FRONT documentation_folders component folder)
  install(FILES packaging/debian/copyright ${changelog} DESTINATION ${folder}
    COMPONENT ${component})
endwhile()
