# Run by CPack once it has written the Debian packages (CPACK_POST_BUILD_SCRIPTS): completes the
# debug-symbol packages (.ddeb) that its DEB generator writes beside them, as Debian's own are
# built. The generator lists each file in the md5sums control file by the absolute path it had in
# the build folder, not by its path in the package, and gives the package no documentation
# folder. Each .ddeb is unpacked, its md5sums written anew, /usr/share/doc/PACKAGE-dbgsym made a
# link to the documentation folder of the package whose symbols it holds (on which it depends),
# and packed again.
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root ${package_file}.unpacked)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb --raw-extract ${package_file} ${root} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --field ${package_file} Package OUTPUT_VARIABLE package
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" stripped_package ${package})

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(MD5 ${root}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${stripped_package} ${root}/usr/share/doc/${package} SYMBOLIC)

  execute_process(COMMAND dpkg-deb --root-owner-group --build ${root} ${package_file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
