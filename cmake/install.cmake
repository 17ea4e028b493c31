# Install rules in the GNU layout: the simulated module with its headers, CMake package and
# pkg-config file, the two programs, the virtual-time library with its launcher and the
# documentation.
# Nothing of the tests, the benchmarks or the static layers of the module (sim_model, sim_module,
# sim_edges) is installed.

# The name of the installed tree's package (cmake/package.cmake); its documentation folder takes
# the same name, as on Debian, unless CMAKE_INSTALL_DOCDIR is given. (GoogleTest's own build may
# have cached that variable empty already.)
set(QZTM6150_PACKAGE_NAME qzt6150-demos)
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/${QZTM6150_PACKAGE_NAME})
endif()
include(GNUInstallDirs)

install(TARGETS CompareDemo ExtModeDemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs find the module relative to where they lie, so an installed tree runs wherever it
# is unpacked, with no LD_LIBRARY_PATH.
file(RELATIVE_PATH programs_to_libraries ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(CompareDemo ExtModeDemo PROPERTIES
  INSTALL_RPATH "$ORIGIN/${programs_to_libraries}")

# The README, CONTRIBUTING.md and the manual in docs/, laid out as in the tree, so their links
# between each other and to the picture resolve where they are installed.
install(FILES README.md CONTRIBUTING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The virtual-time library and its launcher, which finds the library from bin/ through its run
# path, so this folder alone says where the library lies.
if(TARGET virtual_time)
  set(virtual_time_folder ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS virtual_time LIBRARY DESTINATION ${virtual_time_folder})
  file(RELATIVE_PATH programs_to_virtual_time ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${virtual_time_folder})
  set_target_properties(virtual_time_launcher PROPERTIES
    INSTALL_RPATH "$ORIGIN/${programs_to_virtual_time}")
  install(TARGETS virtual_time_launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# With a card's library the module, its header and its packages are the card's to install.
if(NOT QZTM6150_LIBRARY STREQUAL "")
  return()
endif()

install(TARGETS QZTM6150 EXPORT QZTM6150Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# QZTM6150Sim.h, what only the simulated module offers, lies beside the one interface.
install(FILES motion/QZTM6150.h sim/include/QZTM6150Sim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# find_package(QZTM6150 1.0 CONFIG) gives QZTM6150::QZTM6150; every 1.x satisfies a request for 1.0.
include(CMakePackageConfigHelpers)
set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/QZTM6150)
install(EXPORT QZTM6150Targets NAMESPACE QZTM6150:: DESTINATION ${package_folder})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES cmake/QZTM6150Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/QZTM6150ConfigVersion.cmake
  DESTINATION ${package_folder})

# The pkg-config file names the prefix installed to, so it is written at install time, when
# `cmake --install --prefix` or a package's prefix is known. A zip unpacked anywhere has no fixed
# prefix: Windows builds offer the CMake package only.
if(NOT WIN32)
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
                   @ONLY)")
  install(FILES ${pkg_config_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
