# What `cmake --install` puts where, and the packages CPack makes of it:
# a Debian package on Linux, a zip on Windows (the mingw-w64 cross build).
#   cmake --install build/package --prefix /usr
#   (cd build/package && cpack -G DEB)     packages/kelvanor_VERSION-1_ARCH.deb
#   (cd build/windows && cpack -G ZIP)     packages/kelvanor-VERSION-win64.zip
# packaging/deb_files.txt and packaging/zip_files.txt list what each holds;
# packaging/packages_test.sh installs both and plays a game from them.
include(GNUInstallDirs)

if(WIN32)
  # One folder: the programs and the viewer page at its top, as the README's
  # Windows game expects them side by side.
  set(kelvanor_install_bin .)
  set(kelvanor_install_doc doc)
  set(kelvanor_install_data .)
  set(kelvanor_install_players players)
else()
  set(kelvanor_install_bin ${CMAKE_INSTALL_BINDIR})
  set(kelvanor_install_doc ${CMAKE_INSTALL_DOCDIR})
  set(kelvanor_install_data ${CMAKE_INSTALL_DATADIR}/kelvanor)
  # The sample players are programs to start from the arena, not commands of
  # their own (a command "idle" would shadow others): they go where programs
  # run by other programs go, and the Python bot with its guide beside the
  # viewer page.
  set(kelvanor_install_players ${CMAKE_INSTALL_LIBEXECDIR}/kelvanor)
endif()

install(TARGETS kelvanor RUNTIME DESTINATION ${kelvanor_install_bin})
if(TARGET arena)
  install(TARGETS arena RUNTIME DESTINATION ${kelvanor_install_bin})
  # The arena holds the page itself; this copy opens any replay from disk.
  install(FILES viewer/viewer.html DESTINATION ${kelvanor_install_data})
endif()
if(TARGET league)
  install(TARGETS league RUNTIME DESTINATION ${kelvanor_install_bin})
endif()
if(TARGET kelvanor-sandbox)
  # The bots' sandbox, a program that only the arena runs.
  install(TARGETS kelvanor-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kelvanor)
endif()
if(TARGET idle)
  install(TARGETS idle greedy RUNTIME DESTINATION ${kelvanor_install_players})
endif()
if(TARGET planner)
  install(TARGETS planner RUNTIME DESTINATION ${kelvanor_install_players})
endif()
install(PROGRAMS players/python/bot.py players/python/vapour_fall.py
        DESTINATION ${kelvanor_install_data}/players/python)
install(FILES players/python/README.md players/python/replay.py
        DESTINATION ${kelvanor_install_data}/players/python)
install(FILES README.md CHANGELOG.md arena/RULES.md arena/replay/REPLAY_FORMAT.md
        DESTINATION ${kelvanor_install_doc})

# A man page for each program, compressed as Debian's man expects them.
if(NOT WIN32)
  find_program(KELVANOR_GZIP gzip REQUIRED)
  set(kelvanor_man_pages kelvanor)
  if(TARGET arena)
    list(APPEND kelvanor_man_pages arena)
  endif()
  if(TARGET league)
    list(APPEND kelvanor_man_pages league)
  endif()
  set(kelvanor_man_outputs)
  foreach(page ${kelvanor_man_pages})
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    set(output ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    # -n leaves the name and the time out, so the same page gives the same bytes.
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${KELVANOR_GZIP} -9nc ${source} > ${output}
      DEPENDS ${source}
      COMMENT "Compressing the man page of ${page}")
    list(APPEND kelvanor_man_outputs ${output})
  endforeach()
  add_custom_target(kelvanor_man_pages ALL DEPENDS ${kelvanor_man_outputs})
  install(FILES ${kelvanor_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME kelvanor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kelvanor developers")
set(KELVANOR_PACKAGE_MAINTAINER "The kelvanor developers" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "automatic player for a real-time multiplayer cloud game, with its arena")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kelvanor-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVANOR_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link, found by dpkg-shlibdeps (dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Python sample player; the rest needs nothing beyond the libraries.
  # bubblewrap: the sandbox the arena runs bots in (--sandbox auto).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, bubblewrap")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "kelvanor connects to the game server on TCP port 1986 of the same machine,
steers its own cloud and absorbs the targets worth absorbing.
.
The package also holds the arena, a local game server that plays seeded
games in realtime or lockstep and writes a replay of every tick with a
self-contained viewer page; the league, which plays many games between bots
in networks of their own and rates them; and sample players to rate against
(idle, greedy, the planner, which plays its courses ahead with the arena's
own rules, and a Python bot with a guide to the protocol).")
endif()
include(CPack)
