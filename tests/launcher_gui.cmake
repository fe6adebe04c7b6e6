# The launcher's dialogs under a real X server and a window manager: the Key Bindings dialog and
# its key prompt driven by xdotool, the About box and the drawn icon. Their
# sources are the program's, built here over wxWidgets' GUI library.
function(k390_launcher_gui_tests)
  if(NOT TARGET k390-vivid-launcher)
    return()
  endif()
  find_package(wxWidgets COMPONENTS core base)
  find_program(XVFB Xvfb)
  find_program(XDOTOOL xdotool)
  find_package(X11)
  if(NOT wxWidgets_FOUND OR NOT XVFB OR NOT XDOTOOL OR NOT X11_FOUND)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/launcher_gui/*.cpp)
  add_executable(test_launcher_gui ${srcs} ${CMAKE_SOURCE_DIR}/launcher/keysdialog.cpp
                                   ${CMAKE_SOURCE_DIR}/launcher/about.cpp ${CMAKE_SOURCE_DIR}/launcher/macartui.cpp
                                   ${CMAKE_SOURCE_DIR}/launcher/dialog.cpp ${CMAKE_SOURCE_DIR}/launcher/playboxes.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/launcher_window/x_screen.cpp)
  set_target_properties(test_launcher_gui PROPERTIES K390_WX_GUI ON)
  target_include_directories(test_launcher_gui PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
                                                       ${wxWidgets_INCLUDE_DIRS} ${X11_INCLUDE_DIR})
  target_compile_definitions(test_launcher_gui PRIVATE ${wxWidgets_DEFINITIONS} K390_HAVE_X11=1 K390_LAUNCHER_X11=1)
  target_compile_options(test_launcher_gui PRIVATE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(test_launcher_gui PRIVATE k390_fixtures k390_all k390_launcher_core
                                                  ${wxWidgets_LIBRARIES} ${X11_LIBRARIES} GTest::gtest)
  # Under a window manager, as on a desktop: openbox and xfwm4, which place,
  # frame and focus dialogs each in their own way.
  foreach(wm openbox xfwm4)
    set(name launcher_gui_tests)
    set(out launcher_gui)
    if(NOT wm STREQUAL "openbox")
      set(name launcher_gui_tests_${wm})
      set(out launcher_gui_${wm})
    endif()
    k390_window_tests(${name} test_launcher_gui ${wm} ${K390_WINDOW_TEST_TIMEOUT} ${K390_WINDOW_TEST_COST}
      "K390_TEST_OUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/output/${out};ASAN_OPTIONS=detect_leaks=0" "." ${srcs})
  endforeach()
endfunction()
k390_launcher_gui_tests()
