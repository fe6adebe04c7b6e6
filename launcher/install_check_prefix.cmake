# Run by `cmake --install` before anything is copied, and again by the
# desktop entry's own step: sets K390_LAUNCHER_EXEC to the installed
# launcher's full path under the prefix of this install (k390_bindir is the
# bin folder the build was configured with) and stops the install when the
# desktop entry's Exec key cannot name that path.
if(IS_ABSOLUTE "${k390_bindir}")
  set(K390_LAUNCHER_EXEC "${k390_bindir}/k390-vivid-launcher")
else()
  set(K390_LAUNCHER_EXEC "${CMAKE_INSTALL_PREFIX}/${k390_bindir}/k390-vivid-launcher")
endif()

# Safety: the entry's Exec is one double-quoted argument. Control characters
# (a line break, a carriage return and a tab among them) cannot be held by
# a desktop entry's value at all; inside the quotes " ` $ and \ would need
# escapes of their own and % would start a field code. A path that holds
# any of them is refused, rather than written as a command that starts
# something else, and refused before the first file of the install is
# copied, so that a refused install leaves nothing behind.
set(k390_bad "")
set(k390_shown "")
string(LENGTH "${K390_LAUNCHER_EXEC}" k390_len)
if(k390_len GREATER 0)
  math(EXPR k390_last "${k390_len} - 1")
  foreach(k390_i RANGE ${k390_last})
    string(SUBSTRING "${K390_LAUNCHER_EXEC}" ${k390_i} 1 k390_ch)
    # The character's code: string(HEX) gives the byte as two hex digits.
    string(HEX "${k390_ch}" k390_hex)
    set(k390_show "${k390_ch}")
    if(k390_hex STRLESS "20" OR k390_hex STREQUAL "7f")
      if(k390_hex STREQUAL "09")
        set(k390_show "<TAB>")
      elseif(k390_hex STREQUAL "0a")
        set(k390_show "<LF>")
      elseif(k390_hex STREQUAL "0d")
        set(k390_show "<CR>")
      else()
        set(k390_show "<0x${k390_hex}>")
      endif()
      if(k390_bad STREQUAL "")
        set(k390_bad "the control character ${k390_show}")
      endif()
    elseif(k390_ch MATCHES "[\"`$%\\\\]" AND k390_bad STREQUAL "")
      set(k390_bad "the character ${k390_ch}")
    endif()
    string(APPEND k390_shown "${k390_show}")
  endforeach()
endif()
if(NOT k390_bad STREQUAL "")
  message(FATAL_ERROR "k390-vivid-launcher.desktop: the launcher's path ${k390_shown} holds ${k390_bad}, "
                      "which the desktop entry's Exec cannot name (none of \" ` $ % \\ nor a control character "
                      "may appear in it): nothing was installed; install into another prefix")
endif()
