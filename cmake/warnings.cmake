# One INTERFACE target carries the warning flags for everything the project compiles.
add_library(warnings INTERFACE)
if(MSVC)
  target_compile_options(warnings INTERFACE /W4 $<$<BOOL:${QZTM6150_WERROR}>:/WX>)
else()
  target_compile_options(warnings INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${QZTM6150_WERROR}>:-Werror>)
endif()
