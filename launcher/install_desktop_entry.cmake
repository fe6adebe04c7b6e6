# Run by `cmake --install`: writes the launcher's desktop entry with the
# installed launcher's full path under the prefix of this install, and
# installs it into share/applications.
if(IS_ABSOLUTE "${k390_bindir}")
  set(K390_LAUNCHER_EXEC "${k390_bindir}/k390-vivid-launcher")
else()
  set(K390_LAUNCHER_EXEC "${CMAKE_INSTALL_PREFIX}/${k390_bindir}/k390-vivid-launcher")
endif()
# Safety: inside the entry's quoted Exec these characters would need escapes
# of their own; a path that holds one is refused rather than written as a
# command that starts something else.
if(K390_LAUNCHER_EXEC MATCHES "[\"`$%\\\\\n]")
  message(FATAL_ERROR "k390-vivid-launcher.desktop: the launcher's path ${K390_LAUNCHER_EXEC} holds one of \" ` $ % \\ "
                      "or a line break, which the desktop entry cannot name: install into another prefix")
endif()
configure_file("${k390_desktop_in}" "${k390_desktop_out}" @ONLY)
if(IS_ABSOLUTE "${k390_datadir}")
  set(applications "${k390_datadir}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${k390_datadir}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${k390_desktop_out}")
