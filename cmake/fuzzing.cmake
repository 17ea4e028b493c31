# The fuzz build: every target compiled with libFuzzer's coverage instrumentation and under
# AddressSanitizer and UndefinedBehaviorSanitizer, which stop at the first fault they see.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QZTM6150_FUZZERS needs clang and its libFuzzer: "
                      "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
