# CMake package of the QZT-6150 motion library (the simulated module): the imported target
# QZTM6150::QZTM6150, which carries the header's folder.
include("${CMAKE_CURRENT_LIST_DIR}/QZTM6150Targets.cmake")
