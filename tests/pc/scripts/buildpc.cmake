# Configures and builds the pc tree in TREE from SOURCE; the output goes to TREE/build.log. A
# failure is reported but does not stop the host build: the programs of an earlier build are
# removed, so the pc tests then fail and name the log.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G Ninja -DKV_PLATFORM=pc -DCMAKE_BUILD_TYPE=MinSizeRel
  OUTPUT_VARIABLE conf_out ERROR_VARIABLE conf_out RESULT_VARIABLE conf_rc)
set(build_out "")
set(build_rc 1)
if(conf_rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE}
    OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out RESULT_VARIABLE build_rc)
endif()
file(WRITE ${TREE}/build.log "${conf_out}\n${build_out}")
if(NOT build_rc EQUAL 0)
  # What an earlier build left would let the pc tests pass on programs this tree no longer makes.
  file(GLOB stale ${TREE}/bin/*.EXE ${TREE}/bin/*.bin)
  if(stale)
    file(REMOVE ${stale})
  endif()
  # The split's and the budget's own words say what to change (platform/pc/crossings.txt, ...).
  string(REGEX MATCHALL "segsplit: [^\n]*(\n  [^\n]*)*" why "${build_out}")
  message(WARNING "The pc tree did not build; see ${TREE}/build.log\n${why}")
else()
  string(REGEX MATCHALL "[^\n]*: code [0-9]+ bytes[^\n]*" sizes "${build_out}")
  foreach(l IN LISTS sizes)
    message(STATUS "${l}")
  endforeach()
endif()
