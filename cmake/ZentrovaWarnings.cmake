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
endfunction()
