#!/bin/sh
# One case's test of a program whose cases ran in one process (caserun.py):
# gtest_discover_tests' executor. With --gtest_list_tests it runs the program
# (discovery); with --gtest_filter=NAME it prints that case's lines and ends
# as the case did. A shell, not Python: it starts once per case.
#   caseresult.sh RESULTS -- COMMAND... ARGS
results=$1
shift 2
name=""
for arg; do
  case $arg in
    --gtest_list_tests) exec "$@" ;;
    --gtest_filter=*) name=${arg#--gtest_filter=} ;;
  esac
done
case=$results.d/$(printf %s "$name" | tr / '~')
if [ -z "$name" ] || [ ! -f "$case.code" ]; then
  echo "$name did not run in this program's run; its processes:"
  cat "$results.d/processes" 2>/dev/null || echo "  none: the run did not take place or did not end ($results.d)"
  exit 1
fi
cat "$case.out"
exit "$(cat "$case.code")"
