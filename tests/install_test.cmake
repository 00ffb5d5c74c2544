# cmake --install into a fresh prefix: every file of the layout is there, the manual page renders without a
# warning, no configuration file sets a sysop password, and the installed program runs from a copy of the installed
# door directory.
# Run with -DBUILD_DIR=<build tree> [-DMAN=<man program>] -P install_test.cmake.
cmake_minimum_required(VERSION 3.25)

string(RANDOM LENGTH 8 suffix)
set(prefix "${BUILD_DIR}/install-test-${suffix}")
file(REMOVE_RECURSE "${prefix}")

function(expect_ok what)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("cmake --install")

set(expected
  bin/natter
  share/man/man1/natter.1
  share/doc/natter/README.md share/doc/natter/sysop-guide.md share/doc/natter/linux-bbs.md
  share/doc/natter/benchmarks.md
  share/natter/door/here.now share/natter/door/Natter1.CTL share/natter/door/Natter2.CTL
  share/natter/door/Natter3.CTL share/natter/door/NatterLink.CTL share/natter/door/Natter.act share/natter/door/Natter.lan
  share/natter/door/Nattero.ANS share/natter/door/Nattero.ASC share/natter/door/Natterh.ANS
  share/natter/door/Natterh.ASC share/natter/door/node3/DOOR.SYS
  share/natter/door/bbs/enigma.CTL share/natter/door/bbs/synchronet.CTL share/natter/door/bbs/mystic.CTL
  share/natter/door/bbs/talisman.CTL share/natter/door/bbs/daydream.CTL share/natter/door/bbs/daydream-natter.sh
  lib/systemd/system/natter-link@.service)
foreach(f IN LISTS expected)
  if(NOT EXISTS "${prefix}/${f}" OR IS_DIRECTORY "${prefix}/${f}")
    message(FATAL_ERROR "missing after the install: ${f}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${prefix}/share/natter/door/sem")
  message(FATAL_ERROR "the door directory lacks its semaphore directory sem/")
endif()
file(GLOB_RECURSE installed RELATIVE "${prefix}" LIST_DIRECTORIES false "${prefix}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files differ from the layout:\n  ${installed}\nexpected:\n  ${expected}")
endif()
# No sysop password ships: a board set up from the door directory keeps the sysop menu off until its sysop sets one.
file(GLOB ctls "${prefix}/share/natter/door/*.CTL" "${prefix}/share/natter/door/bbs/*.CTL")
foreach(ctl IN LISTS ctls)
  file(STRINGS "${ctl}" lines)
  foreach(line IN LISTS lines)
    string(TOUPPER "${line}" upper)
    string(REGEX REPLACE "[ \t\r]+$" "" upper "${upper}")
    if(upper MATCHES "^PASSWORD.")
      message(FATAL_ERROR "the installed ${ctl} sets a sysop password: ${line}")
    endif()
  endforeach()
endforeach()
file(READ "${prefix}/share/natter/door/node3/DOOR.SYS" doorsys HEX)
if(NOT doorsys MATCHES "0d0a")
  message(FATAL_ERROR "the installed DOOR.SYS lost its CR LF line ends")
endif()

if(MAN)
  execute_process(COMMAND "${MAN}" --warnings -l "${prefix}/share/man/man1/natter.1"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_ok("man -l")
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "the manual page renders with warnings:\n${err}")
  endif()
  foreach(section NAME SYNOPSIS "WATCHING A NODE" "SYSOP KEYS" FILES ENVIRONMENT "EXIT STATUS")
    if(NOT out MATCHES "${section}")
      message(FATAL_ERROR "the rendered manual page has no ${section} section:\n${out}")
    endif()
  endforeach()
endif()

# The installed program, in a copy of the installed door directory as a sysop would make it.
set(door "${prefix}/door-copy")
file(COPY "${prefix}/share/natter/door/" DESTINATION "${door}")
execute_process(COMMAND "${prefix}/bin/natter" /? WORKING_DIRECTORY "${door}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("natter /?")
if(NOT err MATCHES "/L - Local mode")
  message(FATAL_ERROR "natter /? showed no help:\n${err}")
endif()
execute_process(COMMAND "${prefix}/bin/natter" --watch 1 WORKING_DIRECTORY "${door}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "nothing to watch on node 1: no session without a local screen listens at sem/")
  message(FATAL_ERROR "natter --watch 1 in the door directory (${rc}):\n${err}")
endif()

file(REMOVE_RECURSE "${prefix}")
