# A Debian package of the same install as `cmake --install`:
#   cpack --config build/CPackConfig.cmake -G DEB
# makes quorvend_<version>_<arch>.deb. Its Depends are the shared libraries
# the executables link (found by dpkg-shlibdeps) and the packages marked
# "run" in scripts/debian-packages.txt (programs the app starts); those
# marked "recommends" go under Recommends. An automation build packages its
# plain app (see quorvend-plain), never the automation one.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/debian-packages.txt package_lines)
set(run_packages)
set(recommended_packages)
foreach(line IN LISTS package_lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ \t]+)[ \t]+run$")
    list(APPEND run_packages ${CMAKE_MATCH_1})
  elseif(line MATCHES "^([^ \t]+)[ \t]+recommends$")
    list(APPEND recommended_packages ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN run_packages ", " run_depends)
list(JOIN recommended_packages ", " recommends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvend)
set(CPACK_PACKAGE_VENDOR "Quorvend")
set(CPACK_PACKAGE_CONTACT "The Quorvend Desktop developers <quorvend-desktop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compare a design with the web page built from it")
set(CPACK_PACKAGE_DESCRIPTION
  "The Quorvend Desktop: sign in with a work account, have the backend extract frames of a Figma file, capture screenshots of live pages in a real browser, and read the differences between a frame and a capture drawn over the image.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${run_depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${recommends}")
# Only the app's own files: the tests install nothing, and GoogleTest's
# install rules are not part of this project.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
