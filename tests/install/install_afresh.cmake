# Installs the build folder BUILD into PREFIX afresh, with nothing left in FOLDER of an earlier run
# (PREFIX lies in it), so that a file no longer installed is not found there:
#   cmake -DBUILD=... -DFOLDER=... -DPREFIX=... -P install_afresh.cmake
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
