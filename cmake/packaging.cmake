# What a user installs: the program, its menu entry and icons, the AppStream
# metadata, the manual pages, the systemd user unit and the Debian package's
# own documents; and CPack's settings for the .deb.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(gen ${PROJECT_BINARY_DIR}/packaging)
string(REPLACE "-" ";" date_parts "${LANTO_RELEASE_DATE}")
list(LENGTH date_parts date_len)
if(NOT date_len EQUAL 3)
  message(FATAL_ERROR "LANTO_RELEASE_DATE must read YYYY-MM-DD, not ${LANTO_RELEASE_DATE}")
endif()

install(TARGETS lanto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Menu entry and AppStream metadata.
install(FILES ${pkg}/lanto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${pkg}/lanto.metainfo.xml.in ${gen}/app.lanto.lanto.metainfo.xml @ONLY)
install(FILES ${gen}/app.lanto.lanto.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the built-in logo at 256 px, the smaller sizes drawn by its own
# script at build time.
install(FILES ${PROJECT_SOURCE_DIR}/data/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME lanto.png)
set(icon_files "")
foreach(size 128 64 48 32)
  set(out ${gen}/icons/${size}/lanto.png)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/logo/make_logo.py ${out} ${size}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/logo/make_logo.py
    COMMENT "Drawing the ${size} px icon" VERBATIM)
  list(APPEND icon_files ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages, English and Russian, compressed as Debian keeps them.
set(man_files "")
foreach(page lanto.1 ru/lanto.1)
  set(out ${gen}/man/${page}.gz)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c [[gzip -9n <"$0" >"$1"]] ${pkg}/${page} ${out}
    DEPENDS ${pkg}/${page} VERBATIM
    COMMENT "Compressing the manual page ${page}")
  list(APPEND man_files ${out})
endforeach()
install(FILES ${gen}/man/lanto.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gen}/man/ru/lanto.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)

# The TV server without a desktop: installed, not enabled.
install(FILES ${pkg}/lanto.service DESTINATION lib/systemd/user)

# The package's copyright file and changelog.
execute_process(COMMAND date -u -R -d "${LANTO_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE LANTO_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${pkg}/copyright ${gen}/doc/copyright @ONLY)
configure_file(${pkg}/changelog.in ${gen}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${gen}/doc/changelog.gz
  COMMAND sh -c [[gzip -9n <"$0" >"$1"]] ${gen}/doc/changelog ${gen}/doc/changelog.gz
  DEPENDS ${gen}/doc/changelog VERBATIM)
install(FILES ${gen}/doc/copyright ${gen}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(lanto_package_files ALL DEPENDS ${icon_files} ${man_files} ${gen}/doc/changelog.gz)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR lanto)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialog buttons and menus in Russian (qtbase_ru.qm).
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lanto <support@${LANTO_DOWNLOAD_HOST}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${LANTO_DOWNLOAD_HOST}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mpv)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "vlc, ufw")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "online cinema: films, series and anime streamed from torrents
lanto keeps its own catalog of films, series and anime. Pick a title and
it plays in mpv or VLC within seconds: the best release is found on the
RuTor and NNM-Club trackers and streamed from its swarm, with pieces held
in memory only. A smart TV in the same home network shows the same catalog
through Media Station X.
.
Онлайн-кинотеатр: собственный каталог фильмов, сериалов и аниме. Выберите
название, и через несколько секунд оно заиграет в mpv или VLC: лучшая
раздача находится на трекерах RuTor и NNM-Club, а её части хранятся только
в памяти. Телевизор в той же домашней сети показывает тот же каталог через
Media Station X.")
include(CPack)
