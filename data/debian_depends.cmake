# Read by cpack (CPACK_PROJECT_CONFIG_FILE). The launcher carries the GUI module in its data, so
# CPack's own dpkg-shlibdeps run, on the installed launcher, sees only the launcher's libraries:
# the Depends come from dpkg-shlibdeps on both files as built.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/debian/control "")
  set(binaries)
  foreach(file IN LISTS CPACK_KASUMIRO_BINARIES)
    list(APPEND binaries -e${file})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${binaries} WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  file(REMOVE_RECURSE ${work})
  if(NOT result EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_KASUMIRO_BINARIES} failed: ${err}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
