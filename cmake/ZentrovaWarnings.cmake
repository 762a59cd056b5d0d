# Strict warnings for the project's own targets only: third-party headers are
# included as system headers and are not held to them. Warnings become errors with
# ZENTROVA_WERROR, as in CI and the Makefile's builds; a packager on another compiler
# can build without it.
function(zentrova_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
                                           -Wsign-conversion)
  if(ZENTROVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports "literal" + std::string temporaries as overlapping copies inside
  # its own <string> (GCC bug 105651, mended in GCC 13); the warning is kept elsewhere.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
