# Run by CPack on the staged files, before it builds the package, so that they are as
# Debian wants them whichever part of the project installed them:
# - manual pages compressed with gzip -9n (no name or time stamp: reproducible);
# - programs and libraries without the .comment section, which only names the compiler
#   (CPack's own stripping keeps it).
# `cmake --install` leaves the files as they are; man reads plain pages as well.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()

file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
# The project rules library the command-line tool loads late is a program file as well.
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_DIRECTORY}/*/lib/*.so")
foreach(program IN LISTS programs libraries)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${program}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${program}")
    endif()
  endif()
endforeach()
