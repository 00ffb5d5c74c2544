# cpack -G DEB: the Debian package is built from the build tree, names its library dependencies, and holds the
# program, the manual page, the guides and the door directory under /usr; unpacked into a scratch root, its
# program runs from a copy of its door directory.
# Run with -DBUILD_DIR=<build tree> -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb> -P package_test.cmake.
cmake_minimum_required(VERSION 3.25)

string(RANDOM LENGTH 8 suffix)
set(scratch "${BUILD_DIR}/package-test-${suffix}")
file(REMOVE_RECURSE "${scratch}")

function(expect_ok what)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

execute_process(COMMAND "${CPACK}" -G DEB -B "${scratch}/out" --config "${BUILD_DIR}/CPackConfig.cmake"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("cpack -G DEB")
file(GLOB debs "${scratch}/out/natter_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages named natter_*.deb:\n${out}")
endif()
list(GET debs 0 deb)

execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" Package Version Architecture Depends Maintainer
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("dpkg-deb -f")
foreach(field "Package: natter" "Version: [0-9]" "Architecture: [a-z0-9]" "Depends: .*libc6.*libncursesw6"
              "Maintainer: .")
  if(NOT out MATCHES "${field}")
    message(FATAL_ERROR "the package's control has no ${field}:\n${out}")
  endif()
endforeach()

set(root "${scratch}/root")
execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${root}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("dpkg-deb -x")
foreach(f usr/bin/natter usr/share/man/man1/natter.1 usr/share/doc/natter/sysop-guide.md
          usr/share/doc/natter/linux-bbs.md usr/share/natter/door/here.now usr/share/natter/door/Natter1.CTL
          usr/share/natter/door/Natter.act usr/share/natter/door/Natter.lan usr/share/natter/door/bbs/enigma.CTL
          usr/share/natter/door/NatterLink.CTL usr/lib/systemd/system/natter-link@.service)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "the package lacks /${f}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${root}/usr/share/natter/door/sem")
  message(FATAL_ERROR "the package's door directory lacks its semaphore directory sem/")
endif()

set(door "${scratch}/door-copy")
file(COPY "${root}/usr/share/natter/door/" DESTINATION "${door}")
execute_process(COMMAND "${root}/usr/bin/natter" /? WORKING_DIRECTORY "${door}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_ok("the packaged natter /?")
if(NOT err MATCHES "/L - Local mode")
  message(FATAL_ERROR "the packaged natter /? showed no help:\n${err}")
endif()

# The link's unit starts the packaged program on the instance's door directory; the example link, off as it
# ships, is refused there as a configuration without a linked table (exit status 2, which the unit does not retry).
file(READ "${root}/usr/lib/systemd/system/natter-link@.service" unit)
if(NOT unit MATCHES "\nExecStart=/usr/bin/natter --link %f/NatterLink.CTL\n" OR NOT unit MATCHES "RestartPreventExitStatus=2")
  message(FATAL_ERROR "the link's unit does not start /usr/bin/natter --link on the instance's NatterLink.CTL:\n${unit}")
endif()
execute_process(COMMAND "${root}/usr/bin/natter" --link NatterLink.CTL WORKING_DIRECTORY "${door}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "no IRCTABLE: no table is linked")
  message(FATAL_ERROR "the packaged natter --link on the example link did not refuse it (${rc}):\n${err}")
endif()

# The link's unit starts the packaged program on the instance's door directory; the example link, off as it
# ships, is refused there as a configuration without a linked table (exit status 2, which the unit does not retry).
file(READ "${root}/usr/lib/systemd/system/natter-link@.service" unit)
if(NOT unit MATCHES "\nExecStart=/usr/bin/natter --link %f/NatterLink.CTL\n" OR NOT unit MATCHES "RestartPreventExitStatus=2")
  message(FATAL_ERROR "the link's unit does not start /usr/bin/natter --link on the instance's NatterLink.CTL:\n${unit}")
endif()
execute_process(COMMAND "${root}/usr/bin/natter" --link NatterLink.CTL WORKING_DIRECTORY "${door}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "no IRCTABLE: no table is linked")
  message(FATAL_ERROR "the packaged natter --link on the example link did not refuse it (${rc}):\n${err}")
endif()

file(REMOVE_RECURSE "${scratch}")
