# Binds the programs to another motion library (a card's own) under the target name QZTM6150.
if(NOT EXISTS "${QZTM6150_LIBRARY}")
  message(FATAL_ERROR "QZTM6150_LIBRARY names ${QZTM6150_LIBRARY}, which does not exist")
endif()
add_library(QZTM6150 SHARED IMPORTED GLOBAL)
if(WIN32)
  # On Windows the programs link the import library; the DLL must lie beside them or on PATH.
  set_target_properties(QZTM6150 PROPERTIES IMPORTED_IMPLIB "${QZTM6150_LIBRARY}")
else()
  set_target_properties(QZTM6150 PROPERTIES IMPORTED_LOCATION "${QZTM6150_LIBRARY}")
endif()
target_link_libraries(QZTM6150 INTERFACE motion)
