# CMake package of the QZT-6150 motion library (the simulated module): the imported target
# QZTM6150::QZTM6150, which carries the header's folder, and where the virtual-time launcher is
# installed the imported executable QZTM6150::virtual-time, which runs a program on the virtual
# clock (add_test(NAME t COMMAND QZTM6150::virtual-time $<TARGET_FILE:t>)). The launcher's file
# installs with the launcher, which a tree of the development files alone lacks.
include("${CMAKE_CURRENT_LIST_DIR}/QZTM6150Targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/QZTM6150VirtualTimeTargets.cmake" OPTIONAL)
