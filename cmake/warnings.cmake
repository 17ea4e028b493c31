# One INTERFACE target carries the warning flags for everything the project compiles.
add_library(warnings INTERFACE)
if(MSVC)
  target_compile_options(warnings INTERFACE /W4 $<$<BOOL:${QZTM6150_WERROR}>:/WX>)
else()
  # Also what the worked example built within the suite is compiled with (tests/install/).
  set(QZTM6150_WARNING_FLAGS -Wall -Wextra -Wpedantic)
  target_compile_options(warnings INTERFACE ${QZTM6150_WARNING_FLAGS}
                         $<$<BOOL:${QZTM6150_WERROR}>:-Werror>)
endif()
