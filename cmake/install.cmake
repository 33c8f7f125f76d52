# What `cmake --install` lays out, and the Debian package made from it.

include(GNUInstallDirs)

if(WIN32 OR APPLE)
    # One self-contained directory: the client with everything it finds beside
    # itself in bin/, forms and icons beside bin/.
    install(TARGETS remote_display_client rdc_help_viewer ${RDC_STAND_INS} RUNTIME DESTINATION bin)
    install(PROGRAMS remote_display_client.sh DESTINATION bin)
    install(FILES mrd_batch_defs.ini DESTINATION bin)
    install(DIRECTORY help DESTINATION bin)
    install(DIRECTORY ui DESTINATION .)
    install(DIRECTORY images DESTINATION . PATTERN "svg" EXCLUDE PATTERN "*.qrc" EXCLUDE)
    return()
endif()

set(RDC_APP_ID com.meridane.RemoteDisplayClient)

# The program directory is private: the client, its helper programs, the batch
# definitions and the help in bin/, with ui/ and images/ beside bin/, as the
# client expects. Only the command below goes into the search path.
set(RDC_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/remote-display-client)
install(TARGETS remote_display_client rdc_help_viewer ${RDC_STAND_INS} RUNTIME DESTINATION ${RDC_PROGRAM_DIR}/bin)
install(PROGRAMS remote_display_client.sh DESTINATION ${RDC_PROGRAM_DIR}/bin)
install(FILES mrd_batch_defs.ini DESTINATION ${RDC_PROGRAM_DIR}/bin)
install(DIRECTORY help DESTINATION ${RDC_PROGRAM_DIR}/bin)
install(DIRECTORY ui DESTINATION ${RDC_PROGRAM_DIR})
install(DIRECTORY images DESTINATION ${RDC_PROGRAM_DIR} PATTERN "svg" EXCLUDE PATTERN "*.qrc" EXCLUDE)

# The command users type: a relative link to the launcher, which resolves it and
# starts the client in the program directory. Relative, it works under any
# prefix and from a DESTDIR.
file(RELATIVE_PATH RDC_LAUNCHER_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/remote-display-client/bin/remote_display_client.sh)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/command)
file(CREATE_LINK ${RDC_LAUNCHER_FROM_BIN} ${CMAKE_BINARY_DIR}/command/remote_display_client SYMBOLIC)
install(PROGRAMS ${CMAKE_BINARY_DIR}/command/remote_display_client DESTINATION ${CMAKE_INSTALL_BINDIR})

# Desktop integration: the menu entry, the AppStream description, the MIME type
# of profile files and the icon.
install(FILES desktop/${RDC_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(desktop/${RDC_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/desktop/${RDC_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${RDC_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES desktop/${RDC_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${RDC_APP_ID}.xml)
install(FILES images/svg/meridane_logo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${RDC_APP_ID}.svg)

# Each size is rendered from the drawing made for it: the small ones have
# their own, simpler shapes.
set(RDC_GENERATED_FILES)
find_program(RDC_RSVG_CONVERT rsvg-convert)
if(RDC_RSVG_CONVERT)
    foreach(size 16 22 24 32 48 64 128 256)
        if(size LESS 22)
            set(source ${CMAKE_SOURCE_DIR}/images/svg/meridane_16.svg)
        elseif(size LESS 48)
            set(source ${CMAKE_SOURCE_DIR}/images/svg/meridane_32.svg)
        else()
            set(source ${CMAKE_SOURCE_DIR}/images/svg/meridane_logo.svg)
        endif()
        set(icon_dir ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps)
        add_custom_command(OUTPUT ${icon_dir}/${RDC_APP_ID}.png
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
                           COMMAND ${RDC_RSVG_CONVERT} -w ${size} -h ${size} -o ${icon_dir}/${RDC_APP_ID}.png ${source}
                           DEPENDS ${source} VERBATIM)
        list(APPEND RDC_GENERATED_FILES ${icon_dir}/${RDC_APP_ID}.png)
        install(FILES ${icon_dir}/${RDC_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert (Debian: librsvg2-bin) not found: only the scalable icon is installed")
endif()

# The manual page, compressed as Debian wants it.
configure_file(docs/remote_display_client.1.in ${CMAKE_BINARY_DIR}/man/remote_display_client.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/remote_display_client.1.gz
                   COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/man/remote_display_client.1
                   DEPENDS ${CMAKE_BINARY_DIR}/man/remote_display_client.1 VERBATIM)
list(APPEND RDC_GENERATED_FILES ${CMAKE_BINARY_DIR}/man/remote_display_client.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/remote_display_client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian wants beside every package's files: the copyright, and the
# package's changelog, compressed.
# package's changelog (its one entry: this version, on the release date), compressed.
set(RDC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/remote-display-client)
install(FILES debian/copyright DESTINATION ${RDC_DOC_DIR})
execute_process(COMMAND date -u -R -d "${RDC_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE RDC_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
                   COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/doc/changelog.Debian
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian VERBATIM)
list(APPEND RDC_GENERATED_FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${RDC_DOC_DIR})

add_custom_target(rdc_desktop_files ALL DEPENDS ${RDC_GENERATED_FILES})

# cpack -G DEB
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME remote-display-client)
set(CPACK_PACKAGE_VENDOR "Meridane Software")
set(CPACK_PACKAGE_CONTACT "Meridane Software <support@meridane.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
# Upstream version and package revision, as the program shows them. (Given as
# CPACK_DEBIAN_PACKAGE_RELEASE, a revision of 0 would be left out.)
set(CPACK_DEBIAN_PACKAGE_VERSION "${RDC_VERSION_TEXT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "debug sessions on remote hosts behind ssh hops, shown in a local VNC viewer")
# One string: CMake would join several with ";", which then starts every line
# of the package's description.
# Lines of at most 79 characters, as Debian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Remote Display Client starts a debug session of Halvex or Lumora on a\n"
    "remote machine, typically an HPC cluster behind one or more gateway hosts,\n"
    "and shows the product's display in a local VNC viewer. Profiles keep the\n"
    "chain of ssh hops, the final host, the product and the program to debug.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.meridane.com/")
# The Qt libraries come from the programs' own links (dpkg-shlibdeps); the
# rest is what the client runs or loads by name: ssh, the viewer, and Qt's
# platform plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssh-client, tigervnc-viewer, qt6-qpa-plugins")
include(CPack)
