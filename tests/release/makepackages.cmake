# cmake -DCPACK=... -DOUT=dir -DTREE=tree -DX86_TREE=tree -P makepackages.cmake
# Makes the release zips of this build tree and of the shipped x86 tree with
# CPack, as scripts/package.sh does, and unpacks them into OUT/stage as a user
# would. Without a configured x86 tree it makes nothing and says why; the tests
# that read the zips then skip with that reason (OUT/skipped.txt).
file(REMOVE_RECURSE ${OUT})
if(NOT X86_TREE)
  set(skipped "HEX_X86_TREE is not set (the x64 preset sets it): no 32-bit tree to package")
elseif(NOT EXISTS ${X86_TREE}/CPackConfig.cmake)
  set(skipped "no configured 32-bit tree at ${X86_TREE} (cmake --preset x86, then build it)")
endif()
if(skipped)
  file(WRITE ${OUT}/skipped.txt "${skipped}\n")
  message("SKIPPED: ${skipped}")
  return()
endif()
foreach(tree ${TREE} ${X86_TREE})
  execute_process(COMMAND ${CPACK} -G ZIP --config ${tree}/CPackConfig.cmake -B ${OUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "CPack failed on ${tree}")
  endif()
endforeach()
file(GLOB zips ${OUT}/*.zip)
foreach(zip IN LISTS zips)
  message(STATUS "unpacking ${zip}")
  file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${OUT}/stage)
endforeach()
