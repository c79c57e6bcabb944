# cmake -DPYTHON=... -DSOURCE=dir -DOUT=dir -DTREE=tree -DX86_TREE=tree -P makepackages.cmake
# Makes the release zips and their SHA256SUMS of this build tree and of the
# shipped x86 tree with packaging/release_zip.py, as scripts/package.sh does,
# and unpacks the zips into OUT/stage as a user would. Without a configured
# x86 tree (or Python) it makes nothing and says why; the tests that read the
# zips then skip with that reason (OUT/skipped.txt).
file(REMOVE_RECURSE ${OUT})
if(NOT PYTHON)
  set(skipped "no Python 3, which writes the zips")
elseif(NOT X86_TREE)
  set(skipped "HEX_X86_TREE is not set (the x64 preset sets it): no 32-bit tree to package")
elseif(NOT EXISTS ${X86_TREE}/release.txt)
  set(skipped "no configured 32-bit tree at ${X86_TREE} (cmake --preset x86, then build it)")
endif()
if(skipped)
  file(WRITE ${OUT}/skipped.txt "${skipped}\n")
  message("SKIPPED: ${skipped}")
  return()
endif()
# Each tree's own time stamp, whatever this shell's SOURCE_DATE_EPOCH says.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
                        ${PYTHON} ${SOURCE}/packaging/release_zip.py ${OUT} ${TREE} ${X86_TREE}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "release_zip.py failed")
endif()
file(GLOB zips ${OUT}/*.zip)
foreach(zip IN LISTS zips)
  message(STATUS "unpacking ${zip}")
  file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${OUT}/stage)
endforeach()
