# Installs the build into a staging folder and checks that every file a
# desktop install needs is there, and that the desktop entry and the
# AppStream metadata validate.
# Called as: cmake -DBUILD_DIR=... -DSTAGE=... -DEXPECTED=... -P check_install.cmake

file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

file(STRINGS ${EXPECTED} expected)
file(GLOB_RECURSE found RELATIVE ${STAGE} ${STAGE}/*)
list(SORT found)
list(SORT expected)
if(NOT "${found}" STREQUAL "${expected}")
    message(FATAL_ERROR "installed files differ.\nexpected: ${expected}\nfound:    ${found}")
endif()
foreach(program usr/bin/bautrix-usb usr/bin/bautrix-sim usr/bin/bautrix-ctl)
    execute_process(COMMAND test -x ${STAGE}/${program} RESULT_VARIABLE runnable)
    if(NOT runnable EQUAL 0)
        message(FATAL_ERROR "${program} is not executable")
    endif()
endforeach()

execute_process(COMMAND desktop-file-validate ${STAGE}/usr/share/applications/org.example.bautrix_usb.desktop
                RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT valid EQUAL 0 OR NOT "${out}" STREQUAL "")
    message(FATAL_ERROR "desktop entry does not validate:\n${out}")
endif()
# --no-net: the screenshot's address is checked for its form only, so the
# test needs no network.
execute_process(COMMAND appstreamcli validate --no-net
                        ${STAGE}/usr/share/metainfo/org.example.bautrix_usb.metainfo.xml
                RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT valid EQUAL 0)
    message(FATAL_ERROR "AppStream metadata does not validate:\n${out}")
endif()
message(STATUS "install layout ok: ${STAGE}")
