# The Debian package, made by CPack from everything the install rules put under the
# prefix (`cmake --build <folder> --target package`). The Makefile's `make package`
# configures a Release build with the prefix /usr for it.
set(ZENTROVA_PACKAGE_MAINTAINER "The Zentrova developers <zentrova@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR "The Zentrova developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert the line breaks of text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Zentrova rewrites the line breaks of a text file into the convention of a
chosen platform: PC (CR LF), Mac (CR), UNIX (LF) or Odd-Ball (LF CR). It
reads every one of them, also mixed within one file, can drop NUL bytes, turn
tabs into blanks and stop at the first Control-Z.

The window never changes the source file: the result always goes to a new
file, and a target that is the source itself, under any name or link, is
refused. A report lists the files read and written, the line breaks found and
the bytes read and written.

The command-line tool zentrova-cli does the same for scripts, pipelines, CI
jobs and whole trees. It writes FILE.NEW beside each source, a named output,
or, with --in-place, replaces each source safely by its translation (the
complete new file or the old one, never a mix). Binary and UTF-16/32 files
are skipped, --check lists files not in a convention yet, and --info counts
what a file holds.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZENTROVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the font is drawn by name, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# CPack would otherwise create the package's folders with the build's umask (0775).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
# Manual pages compressed and programs stripped as Debian wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZentrovaPackageFiles.cmake)

include(CPack)
