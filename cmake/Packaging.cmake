# What 'cmake --install' and CPack lay out.
#   deb:      the program folder /opt/tandrel, the tools on the PATH, the desktop entry, icons,
#             AppStream metadata, manual pages; a .deb for the package manager.
#   portable: one folder to unpack anywhere, with install.sh for a desktop entry under
#             ~/.local/share; a .tar.gz.

# The keys the build trusts, also as the file beside the program (one a line), where an
# administrator can see them and add a publisher's next key before it signs.
if(TANDREL_PUBLISHER_KEYS)
  string(REPLACE ";" "\n" keys_text "${TANDREL_PUBLISHER_KEYS}")
  set(TANDREL_PUBLISHER_KEY_FILE ${CMAKE_BINARY_DIR}/packaging/publisher_keys)
  file(WRITE ${TANDREL_PUBLISHER_KEY_FILE} "# Publisher keys Tandrel trusts: ed25519:BASE64, one a line\n${keys_text}\n")
endif()

set(TANDREL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_executable(tandrel-icons EXCLUDE_FROM_ALL tools/icons/MakeIcons.cpp)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(tandrel-icons PRIVATE PkgConfig::PIXBUF)
add_custom_command(
  OUTPUT ${TANDREL_ICON_DIR}/hicolor/256x256/apps/${TANDREL_APP_ID}.png
  COMMAND tandrel-icons ${CMAKE_SOURCE_DIR}/ui/assets/logo.png ${TANDREL_ICON_DIR} ${TANDREL_APP_ID}
  DEPENDS tandrel-icons ${CMAKE_SOURCE_DIR}/ui/assets/logo.png
  COMMENT "Drawing the icons")

# Manual pages, compressed as Debian wants them.
set(TANDREL_MAN_PAGES)
foreach(page tandrel-cli.1 tandrel-pack.1)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${page}
    VERBATIM)
  list(APPEND TANDREL_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(tandrel_package_files ALL
  DEPENDS ${TANDREL_ICON_DIR}/hicolor/256x256/apps/${TANDREL_APP_ID}.png ${TANDREL_MAN_PAGES}
          ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

configure_file(packaging/launcher.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)

set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VERSION ${TANDREL_VERSION})
set(CPACK_PACKAGE_VENDOR "Brask Games")
set(CPACK_PACKAGE_CONTACT "Brask Games <launcher@brask.games>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game launcher for the Tandrel catalogue")
set(CPACK_PACKAGE_DESCRIPTION "Tandrel signs players in to the Tandrel service, shows its catalogue,
installs games into a folder of the player's choice, updates or repairs them
incrementally and starts them, counting the time played. Also holds
tandrel-cli, the launcher's commands on the command line, and tandrel-pack,
the publisher's packing tool.")
set(CPACK_STRIP_FILES ON)

if(TANDREL_PACKAGE_LAYOUT STREQUAL "deb")
  if(TANDREL_SELF_UPDATE)
    message(FATAL_ERROR "The deb layout is for the package manager: configure with -DTANDREL_SELF_UPDATE=OFF")
  endif()
  set(TANDREL_DESKTOP_EXEC /opt/tandrel/BraskLauncher)
  configure_file(packaging/launcher.desktop.in ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.desktop @ONLY)
  install(TARGETS BraskLauncher tandrel-cli tandrel-pack DESTINATION opt/tandrel)
  if(TANDREL_PUBLISHER_KEY_FILE)
    install(FILES ${TANDREL_PUBLISHER_KEY_FILE} DESTINATION opt/tandrel)
  endif()
  foreach(tool tandrel-cli tandrel-pack)
    # Debian wants links between top-level folders absolute.
    file(CREATE_LINK /opt/tandrel/${tool} ${CMAKE_BINARY_DIR}/packaging/${tool} SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${tool} DESTINATION usr/bin)
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.desktop DESTINATION usr/share/applications)
  install(DIRECTORY ${TANDREL_ICON_DIR}/hicolor DESTINATION usr/share/icons)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.metainfo.xml DESTINATION usr/share/metainfo)
  install(FILES ${TANDREL_MAN_PAGES} DESTINATION usr/share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION usr/share/doc/tandrel)
  install(FILES packaging/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME tandrel)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link come from dpkg-shlibdeps; xdg-open opens folders and pages.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, ca-certificates")
else()
  set(TANDREL_DESKTOP_EXEC __TANDREL_EXEC__)
  configure_file(packaging/launcher.desktop.in ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.desktop.in @ONLY)
  configure_file(packaging/install.sh.in ${CMAKE_BINARY_DIR}/packaging/install.sh @ONLY)
  install(TARGETS BraskLauncher tandrel-cli tandrel-pack DESTINATION .)
  if(TANDREL_PUBLISHER_KEY_FILE)
    install(FILES ${TANDREL_PUBLISHER_KEY_FILE} DESTINATION .)
  endif()
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/install.sh DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.desktop.in DESTINATION share/applications)
  install(DIRECTORY ${TANDREL_ICON_DIR}/hicolor DESTINATION share/icons)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TANDREL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${TANDREL_MAN_PAGES} DESTINATION share/man/man1)

  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME tandrel-${TANDREL_VERSION}-linux-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

include(CPack)
