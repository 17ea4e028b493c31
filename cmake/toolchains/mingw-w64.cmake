# Cross build for Windows with the mingw-w64 -posix compilers (GoogleTest needs their threads),
# run under Wine. Included by the per-architecture toolchain files, which set QZTM6150_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QZTM6150_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZTM6150_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QZTM6150_MINGW_TRIPLE}-windres)

# Libraries and packages come from the mingw-w64 sysroot only, never from the Linux host, and from
# the prefixes named in CMAKE_PREFIX_PATH (an unpacked zip of this project, say): a search path
# that lies under one of these roots is searched as it is.
set(CMAKE_FIND_ROOT_PATH /usr/${QZTM6150_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler runtime (libstdc++, libgcc, winpthread) goes into every binary, so the output
# folder needs no DLL but QZTM6150.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# CTest, and GoogleTest's test discovery, start every Windows program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
# Tests are listed when CTest runs them, under the persistent wineserver of the suite, not while
# building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
