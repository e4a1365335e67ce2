# Installs the app under a prefix:
#   lib/priomark-ai/            the app's own folder (the binary and its marker); an update
#                               replaces this folder as a whole
#   bin/priomark-ai             a link to the binary in that folder
#   share/applications/com.priomarkai.dedu.desktop
#   share/icons/hicolor/*/apps/com.priomarkai.dedu.{png,svg}
set(PRIOMARK_APP_FOLDER "lib/priomark-ai")

install(TARGETS priomark-ai RUNTIME DESTINATION "${PRIOMARK_APP_FOLDER}")
# The marker tells the updater this folder is an installed copy it may replace; a build
# folder has none.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/installed-copy"
        DESTINATION "${PRIOMARK_APP_FOLDER}" RENAME ".installed-copy")

install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(REMOVE "${root}/bin/priomark-ai")
  file(CREATE_LINK "../lib/priomark-ai/priomark-ai" "${root}/bin/priomark-ai" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/priomark-ai")
]])

# The desktop entry starts the app by its full path, quoted as the entry format asks, so a
# prefix outside PATH works too.
install(CODE "set(PRIOMARK_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/packaging/com.priomarkai.dedu.desktop.in\")")
install(CODE [[
  set(exec "${CMAKE_INSTALL_PREFIX}/bin/priomark-ai")
  string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
  foreach(special "\"" "`" "$")
    string(REPLACE "${special}" "\\\\${special}" exec "${exec}")
  endforeach()
  string(REPLACE "%" "%%" exec "${exec}")
  set(EXEC "\"${exec}\"")
  configure_file("${PRIOMARK_DESKTOP_TEMPLATE}"
                 "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.priomarkai.dedu.desktop"
                 @ONLY)
  message(STATUS "Installing: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.priomarkai.dedu.desktop")
]])

foreach(size 16 24 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png"
          DESTINATION "share/icons/hicolor/${size}x${size}/apps"
          RENAME "com.priomarkai.dedu.png")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/icons/com.priomarkai.dedu.svg"
        DESTINATION "share/icons/hicolor/scalable/apps")
