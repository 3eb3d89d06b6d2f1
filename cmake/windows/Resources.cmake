# The Windows resources of every program: the application manifest (Tandrel.manifest), an icon
# drawn from the logo, and the version. The icon is drawn by tools/icons, built here for the
# machine that builds (with its own compiler and gdk-pixbuf), not for Windows.

find_program(TANDREL_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(TANDREL_HOST_PKG_CONFIG NAMES pkg-config REQUIRED NO_CMAKE_FIND_ROOT_PATH)
execute_process(
  COMMAND env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR
          ${TANDREL_HOST_PKG_CONFIG} --cflags --libs gdk-pixbuf-2.0
  OUTPUT_VARIABLE TANDREL_HOST_PIXBUF OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE pixbuf_found)
if(NOT pixbuf_found EQUAL 0)
  message(FATAL_ERROR "The icon needs gdk-pixbuf for this machine (libgdk-pixbuf-2.0-dev)")
endif()
separate_arguments(TANDREL_HOST_PIXBUF UNIX_COMMAND "${TANDREL_HOST_PIXBUF}")

set(TANDREL_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
add_custom_command(
  OUTPUT ${TANDREL_RESOURCE_DIR}/tandrel-icons
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TANDREL_RESOURCE_DIR}
  COMMAND ${TANDREL_HOST_CXX} -std=c++17 -O2 ${CMAKE_SOURCE_DIR}/tools/icons/MakeIcons.cpp
          ${TANDREL_HOST_PIXBUF} -o ${TANDREL_RESOURCE_DIR}/tandrel-icons
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/MakeIcons.cpp
  COMMENT "Building the icon tool for this machine"
  VERBATIM)
add_custom_command(
  OUTPUT ${TANDREL_RESOURCE_DIR}/Tandrel.ico
  COMMAND ${TANDREL_RESOURCE_DIR}/tandrel-icons --ico ${CMAKE_SOURCE_DIR}/ui/assets/logo.png
          ${TANDREL_RESOURCE_DIR}/Tandrel.ico
  DEPENDS ${TANDREL_RESOURCE_DIR}/tandrel-icons ${CMAKE_SOURCE_DIR}/ui/assets/logo.png
  COMMENT "Drawing the Windows icon"
  VERBATIM)
add_custom_target(tandrel_windows_icon DEPENDS ${TANDREL_RESOURCE_DIR}/Tandrel.ico)

# Gives a program its resources, with the description its file's properties show.
function(tandrel_windows_resources target description)
  set(TANDREL_RC_NAME ${target})
  set(TANDREL_RC_FILE ${target}.exe)
  set(TANDREL_RC_DESCRIPTION "${description}")
  set(TANDREL_RC_ICON ${TANDREL_RESOURCE_DIR}/Tandrel.ico)
  set(TANDREL_RC_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/windows/Tandrel.manifest)
  set(rc ${TANDREL_RESOURCE_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/Program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${TANDREL_RESOURCE_DIR}/Tandrel.ico;${TANDREL_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} tandrel_windows_icon)
endfunction()
