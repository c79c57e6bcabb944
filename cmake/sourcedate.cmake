# hex_source_date_epoch(<out> <source dir>): the time, in seconds since
# 1970-01-01 UTC, that every time stamp of the build and of the release zips
# carries, so that the same commit always gives the same bytes:
# - SOURCE_DATE_EPOCH from the environment when it is set and not empty
#   (scripts/package.sh sets it to the commit's time);
# - otherwise the time of the commit checked out in <source dir> (git log), so
#   that a plain build of a commit gives the same binaries as its release;
# - otherwise (no git, or not a repository) 0.
# A value that is not a whole number from 0 to 4294967295 (the PE header's
# 32 bits) stops the configuration.
function(hex_source_date_epoch out source_dir)
  set(value "$ENV{SOURCE_DATE_EPOCH}")
  set(from "SOURCE_DATE_EPOCH")
  if(value STREQUAL "")
    set(value 0)
    set(from "no commit found: 0")
    find_program(HEX_GIT git)
    if(HEX_GIT)
      execute_process(COMMAND ${HEX_GIT} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE commit_time RESULT_VARIABLE failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND commit_time MATCHES "^[0-9]+$")
        set(value ${commit_time})
        set(from "the commit's time")
      endif()
    endif()
  endif()
  if(NOT value MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${value}\": it must be a whole number of seconds from 0 to 4294967295")
  endif()
  string(REGEX REPLACE "^0+([0-9])" "\\1" value "${value}")
  # Counted first: if() compares numbers as doubles, exact only to 16 digits or so.
  string(LENGTH "${value}" digits)
  if(digits GREATER 10 OR value GREATER 4294967295)
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is ${value}: a PE time stamp holds at most 4294967295 (2106-02-07)")
  endif()
  set(${out} ${value} PARENT_SCOPE)
  set(${out}_FROM "${from}" PARENT_SCOPE)
endfunction()
