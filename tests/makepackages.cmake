# cmake -DCPACK=... -DOUT=dir -DTREE=tree -DX86_TREE=tree -P makepackages.cmake
# Makes the release zips of this build tree and of the shipped x86 tree with
# CPack, as scripts/package.sh does, and unpacks them into OUT/stage as a user would.
file(REMOVE_RECURSE ${OUT})
set(trees ${TREE} ${X86_TREE})
list(REMOVE_DUPLICATES trees)
foreach(tree IN LISTS trees)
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
