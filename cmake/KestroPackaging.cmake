# What turns the build into something a user installs: the macOS bundle's
# files, the Windows resource script, the Linux desktop entry, icons and
# AppStream metainfo, the install layout and the Debian package. Version and
# build number come from KestroVersion.cmake, the identity from the build
# configuration, so every system's files tell the same release.

include(GNUInstallDirs)

set(KESTRO_DISPLAY_NAME "Kestro VPN")
# The AppStream release entry; set it when cutting a release.
string(TIMESTAMP _today "%Y-%m-%d" UTC)
set(KESTRO_RELEASE_DATE "${_today}" CACHE STRING "Release date in the AppStream metainfo (YYYY-MM-DD)")
if(NOT KESTRO_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "KESTRO_RELEASE_DATE must be YYYY-MM-DD, is '${KESTRO_RELEASE_DATE}'")
endif()

set(KESTRO_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
set(KESTRO_APP_SVG "${CMAKE_SOURCE_DIR}/assets/kestro.svg")

# Generated on every system, so a test here checks what an Apple or Windows
# build would use.
configure_file("${CMAKE_SOURCE_DIR}/packaging/macos/Info.plist.in"
               "${KESTRO_PACKAGING_DIR}/Info.plist" @ONLY)
set(KESTRO_ENTITLEMENTS "${CMAKE_SOURCE_DIR}/packaging/macos/kestro.entitlements")
# Installed as <app_id>.desktop: the client announces that id as its Wayland
# app id. The entry's StartupWMClass is the window class Qt announces on X11,
# the application name (MyApp::kApplicationTitle); tests/desktop's
# test_window_identity.py holds all three together.
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/kestro.desktop.in"
               "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.desktop" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/kestro.metainfo.xml.in"
               "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.metainfo.xml" @ONLY)

# VERSIONINFO numbers are four 16-bit fields; a larger build number is kept
# in the version texts only.
if(KESTRO_BUILD_NUMBER GREATER 65535)
  set(_rc_build 0)
else()
  set(_rc_build ${KESTRO_BUILD_NUMBER})
endif()
set(KESTRO_RC_VERSION
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${_rc_build}")
set(KESTRO_WINDOWS_ICON "${CMAKE_SOURCE_DIR}/assets/tray.ico")
configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/kestro.rc.in"
               "${KESTRO_PACKAGING_DIR}/kestro.rc" @ONLY)

# Icon sizes of the hicolor theme (Linux) and of a macOS icon set.
set(KESTRO_PNG_SIZES 16 24 32 48 64 128 256 512)
set(_icon_dir "${KESTRO_PACKAGING_DIR}/icons")
set(_icon_args "")
set(KESTRO_ICON_PNGS "")
foreach(_size IN LISTS KESTRO_PNG_SIZES)
  list(APPEND _icon_args "${_size}:${_icon_dir}/${_size}.png")
  list(APPEND KESTRO_ICON_PNGS "${_icon_dir}/${_size}.png")
endforeach()
add_custom_command(
  OUTPUT ${KESTRO_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_icon_dir}"
  COMMAND kestro_icon_render "${KESTRO_APP_SVG}" ${_icon_args}
  DEPENDS kestro_icon_render "${KESTRO_APP_SVG}"
  COMMENT "Rendering the application icon"
  VERBATIM)
add_custom_target(kestro_icons ALL DEPENDS ${KESTRO_ICON_PNGS})

if(UNIX AND NOT APPLE)
  # The App library is private to the client: it goes beside nothing else's,
  # and the host finds it through its run path.
  set(KESTRO_PRIVATE_LIBDIR "lib/kestro")
  set_target_properties(kestro PROPERTIES INSTALL_RPATH "$ORIGIN/../${KESTRO_PRIVATE_LIBDIR}")
  install(TARGETS kestro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS App LIBRARY DESTINATION ${KESTRO_PRIVATE_LIBDIR} NAMELINK_SKIP)
  install(FILES "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES "${KESTRO_APP_SVG}"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${KESTRO_APP_ID}.svg)
  foreach(_size IN LISTS KESTRO_PNG_SIZES)
    install(FILES "${_icon_dir}/${_size}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME ${KESTRO_APP_ID}.png)
  endforeach()

  # The proxy core rides along: Debian's v2ray package would also install a
  # system service listening on every interface. The kvp launcher looks for
  # it at /usr/lib/kestro/v2ray.
  set(KESTRO_BUNDLED_CORE "" CACHE FILEPATH
      "v2ray program installed beside the client (empty: the one scripts/install-deps.sh unpacked, if any)")
  set(_core "${KESTRO_BUNDLED_CORE}")
  if(NOT _core AND EXISTS "${CMAKE_SOURCE_DIR}/.deps/v2ray/usr/bin/v2ray")
    set(_core "${CMAKE_SOURCE_DIR}/.deps/v2ray/usr/bin/v2ray")
  endif()
  if(_core)
    install(PROGRAMS "${_core}" DESTINATION ${KESTRO_PRIVATE_LIBDIR})
    get_filename_component(_core_root "${_core}" DIRECTORY)
    set(_core_copyright "${_core_root}/../share/doc/v2ray/copyright")
    if(EXISTS "${_core_copyright}")
      install(FILES "${_core_copyright}" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestro
              RENAME v2ray.copyright)
    endif()
  endif()

  # The tunnel program runs as root: it goes where only root writes (the
  # package's files are root's), and the polkit action names that very path,
  # so pkexec starts that program and nothing else, for whom the action and
  # its rules allow.
  if(TARGET kvt)
    install(TARGETS kvt RUNTIME DESTINATION ${KESTRO_PRIVATE_LIBDIR}
            PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
    # The core kvt runs reads the routing data from beside kvt: its user
    # may not enter the user's home.
    install(FILES "${CMAKE_SOURCE_DIR}/assets/core/geoip.dat" "${CMAKE_SOURCE_DIR}/assets/core/geosite.dat"
                  "${CMAKE_SOURCE_DIR}/assets/core/geoip.db" "${CMAKE_SOURCE_DIR}/assets/core/geosite.db"
            DESTINATION ${KESTRO_PRIVATE_LIBDIR})
    set(KESTRO_TUNNEL_PROGRAM_PATH "/usr/${KESTRO_PRIVATE_LIBDIR}/kvt")
    configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/tunnel.policy.in"
                   "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.tunnel.policy" @ONLY)
    install(FILES "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.tunnel.policy"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
    # Who connects without a password: the machine's administrators and
    # network managers at its active local session (the action's defaults
    # ask anyone else there for an administrator's password).
    configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/tunnel.rules.in"
                   "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.rules" @ONLY)
    install(FILES "${KESTRO_PACKAGING_DIR}/${KESTRO_APP_ID}.rules"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d)
  endif()

  # A release sets the real one; .invalid can never be mistaken for an address.
  # Set before anything names it: a cache entry made later in the same run is
  # empty above it on a first configure, and only a second one would fill it.
  set(KESTRO_PACKAGE_MAINTAINER "Kestro packagers <packages@kestro.invalid>" CACHE STRING
      "Maintainer field of the Debian package")

  # What Debian asks of every package beside the program: its manual page,
  # its copyright (ours, the bundled fonts, pictures and core) and a
  # changelog whose version is the package's. gzip -n leaves out the name and
  # time, so the same sources give the same bytes.
  set(KESTRO_DEB_VERSION "${PROJECT_VERSION}-${KESTRO_BUILD_NUMBER}")
  string(SUBSTRING "${KESTRO_RELEASE_DATE}" 0 4 _release_year)
  if(_release_year STREQUAL "2026")
    set(KESTRO_COPYRIGHT_YEARS 2026)
  else()
    set(KESTRO_COPYRIGHT_YEARS "2026-${_release_year}")
  endif()
  execute_process(COMMAND date -u -R -d "${KESTRO_RELEASE_DATE}"
                  OUTPUT_VARIABLE KESTRO_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _date_result)
  if(NOT _date_result EQUAL 0 OR NOT KESTRO_CHANGELOG_DATE)
    message(FATAL_ERROR "date cannot read KESTRO_RELEASE_DATE '${KESTRO_RELEASE_DATE}'")
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/kestro.1.in"
                 "${KESTRO_PACKAGING_DIR}/kestro.1" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in"
                 "${KESTRO_PACKAGING_DIR}/changelog.Debian" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/copyright.in"
                 "${KESTRO_PACKAGING_DIR}/copyright" @ONLY)
  set(_gzipped "")
  foreach(_doc kestro.1 changelog.Debian)
    add_custom_command(
      OUTPUT "${KESTRO_PACKAGING_DIR}/${_doc}.gz"
      COMMAND gzip -9nkf "${KESTRO_PACKAGING_DIR}/${_doc}"
      DEPENDS "${KESTRO_PACKAGING_DIR}/${_doc}"
      VERBATIM)
    list(APPEND _gzipped "${KESTRO_PACKAGING_DIR}/${_doc}.gz")
  endforeach()
  add_custom_target(kestro_debian_docs ALL DEPENDS ${_gzipped})
  install(FILES "${KESTRO_PACKAGING_DIR}/kestro.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${KESTRO_PACKAGING_DIR}/copyright" "${KESTRO_PACKAGING_DIR}/changelog.Debian.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestro)
  # Each warning lintian still gives, with the reason it stands.
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/linux/lintian-overrides"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestro)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kestro)
  set(CPACK_PACKAGE_VENDOR Kestro)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Kestro VPN service")
  # The extended description below the summary, wrapped as it is shown: CPack
  # keeps the lines as given.
  set(CPACK_PACKAGE_DESCRIPTION [=[
Kestro VPN signs in to an account of the Kestro VPN service, lets the user
pick a server line and connects with one button. It runs its own copy of the
v2ray proxy core on the loopback address, points the desktop's system proxy
(GNOME or KDE) at it, and switches the proxy off again when it disconnects or
quits. A tunnel mode carries all traffic instead.

Around the connection sit sign-up, password reset, the account, its devices,
renewal plans, an update check and a tray icon, in English, Simplified and
Traditional Chinese, Korean and Japanese.]=])
  set(CPACK_PACKAGE_CONTACT "${KESTRO_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The changelog's version above is this one.
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${KESTRO_BUILD_NUMBER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  # The library dependencies come from dpkg-shlibdeps in
  # KestroDebDepends.cmake, not from CPack's scan, which would add ldconfig
  # to the maintainer scripts for the private library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(KESTRO_DEB_ELF_FILES "$<TARGET_FILE:kestro>;$<TARGET_FILE:App>")
  if(TARGET kvt)
    string(APPEND KESTRO_DEB_ELF_FILES ";$<TARGET_FILE:kvt>")
  endif()
  if(_core)
    string(APPEND KESTRO_DEB_ELF_FILES ";${_core}")
  endif()
  file(GENERATE OUTPUT "${KESTRO_PACKAGING_DIR}/CPackProjectConfig.cmake" CONTENT "\
set(KESTRO_DEB_ELF_FILES \"${KESTRO_DEB_ELF_FILES}\")
set(KESTRO_DEB_PRIVATE_DIRS \"${CMAKE_BINARY_DIR}/bin\")
set(KESTRO_DEB_WORK_DIR \"${KESTRO_PACKAGING_DIR}/shlibdeps\")
include(\"${CMAKE_SOURCE_DIR}/cmake/KestroDebDepends.cmake\")
")
  set(CPACK_PROJECT_CONFIG_FILE "${KESTRO_PACKAGING_DIR}/CPackProjectConfig.cmake")
  # Loaded as plug-ins, which dpkg-shlibdeps cannot see: the X11 and Wayland
  # platforms, the SVG icon engine, and the commands of the system proxy.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6, libglib2.0-bin")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
  # Tunnel mode: the tunnel program sets routes and rules with ip, pkexec
  # starts it under the polkit action, and its firewall guard is made with
  # nft (without nft the tunnel refuses to start rather than run unguarded).
  # Proxy mode needs neither pkexec nor nft, so they are only recommended.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", iproute2, adduser")
  # The tunnel's proxy core runs as a system user the package makes.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/linux/postinst")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", pkexec, nftables")
  include(CPack)
endif()

if(APPLE)
  # kestro.icns from the same drawing, with the system's iconutil.
  set(_iconset "${KESTRO_PACKAGING_DIR}/kestro.iconset")
  set(KESTRO_ICNS "${KESTRO_PACKAGING_DIR}/kestro.icns")
  set(_iconset_copies "")
  foreach(_pair "16;16x16" "32;16x16@2x" "32;32x32" "64;32x32@2x" "128;128x128"
          "256;128x128@2x" "256;256x256" "512;256x256@2x" "512;512x512")
    list(GET _pair 0 _px)
    list(GET _pair 1 _name)
    list(APPEND _iconset_copies COMMAND ${CMAKE_COMMAND} -E copy
         "${_icon_dir}/${_px}.png" "${_iconset}/icon_${_name}.png")
  endforeach()
  add_custom_command(
    OUTPUT "${KESTRO_ICNS}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_iconset}"
    ${_iconset_copies}
    COMMAND iconutil -c icns -o "${KESTRO_ICNS}" "${_iconset}"
    DEPENDS ${KESTRO_ICON_PNGS}
    VERBATIM)
  target_sources(kestro PRIVATE "${KESTRO_ICNS}")
  set_source_files_properties("${KESTRO_ICNS}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(kestro PROPERTIES
    MACOSX_BUNDLE ON
    MACOSX_BUNDLE_INFO_PLIST "${KESTRO_PACKAGING_DIR}/Info.plist"
    XCODE_ATTRIBUTE_CODE_SIGN_ENTITLEMENTS "${KESTRO_ENTITLEMENTS}"
    XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER "${KESTRO_APP_ID}"
    INSTALL_RPATH "@executable_path/../Frameworks"
    BUILD_RPATH "@executable_path/../Frameworks")
  # The App library lives inside the bundle.
  add_custom_command(TARGET kestro POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_BUNDLE_CONTENT_DIR:kestro>/Frameworks"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:App>"
            "$<TARGET_BUNDLE_CONTENT_DIR:kestro>/Frameworks/"
    VERBATIM)
  install(TARGETS kestro BUNDLE DESTINATION .)
  # Outside Xcode, sign with the entitlements when an identity is given
  # ("-" signs ad hoc).
  set(KESTRO_CODESIGN_IDENTITY "" CACHE STRING "codesign identity of the bundle (empty: unsigned)")
  if(KESTRO_CODESIGN_IDENTITY)
    add_custom_command(TARGET kestro POST_BUILD
      COMMAND codesign --force --deep --options runtime --timestamp
              --entitlements "${KESTRO_ENTITLEMENTS}"
              --sign "${KESTRO_CODESIGN_IDENTITY}" "$<TARGET_BUNDLE_DIR:kestro>"
      VERBATIM)
  endif()
endif()

if(WIN32)
  target_sources(kestro PRIVATE "${KESTRO_PACKAGING_DIR}/kestro.rc")
  set_target_properties(kestro PROPERTIES WIN32_EXECUTABLE ON)
  install(TARGETS kestro App RUNTIME DESTINATION .)
endif()
