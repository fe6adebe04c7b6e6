# Run by `cmake --install`: writes the launcher's desktop entry, with the
# installed launcher's full path under the prefix of this install, straight
# into share/applications under the destination. Nothing is written into the
# build tree, so that an install as another user (sudo) leaves no file of
# that user's there.
include("${CMAKE_CURRENT_LIST_DIR}/install_check_prefix.cmake")
if(IS_ABSOLUTE "${k390_datadir}")
  set(k390_applications "${k390_datadir}/applications")
else()
  set(k390_applications "${CMAKE_INSTALL_PREFIX}/${k390_datadir}/applications")
endif()
set(k390_entry "$ENV{DESTDIR}${k390_applications}/k390-vivid-launcher.desktop")
file(READ "${k390_desktop_in}" k390_template)
string(CONFIGURE "${k390_template}" k390_text @ONLY)
message(STATUS "Installing: ${k390_entry}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${k390_applications}")
# A whole entry or none: the text goes to a file of its own beside the entry
# and takes the entry's name in one step.
file(WRITE "${k390_entry}.tmp" "${k390_text}")
file(CHMOD "${k390_entry}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${k390_entry}.tmp" "${k390_entry}")
# The manifest names the installed files as CMake's own rules do: under the
# prefix, without the staging folder.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${k390_applications}/k390-vivid-launcher.desktop")
