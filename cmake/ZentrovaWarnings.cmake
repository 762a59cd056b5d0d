# Strict warnings for the project's own targets only: third-party headers are
# included as system headers and are not held to them.
function(zentrova_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
                                           -Wsign-conversion -Werror)
endfunction()
