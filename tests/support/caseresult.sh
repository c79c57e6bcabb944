#!/bin/sh
# One case's test of a program whose cases run in one process (caserun.py):
# gtest_discover_tests' executor. With --gtest_list_tests it runs the program
# (discovery); with --gtest_filter=NAME it prints that case's lines from the
# program's run and ends as the case did, or, when that run did not take
# place in the same ctest run (ctest -R chose the case and not the program)
# or left the case out, runs the case alone. A shell, not Python: it starts
# once per case.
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
# The ctest run that started this test (its parent): its number and start time, as caserun.py writes them.
ctestrun() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo "$1"; return; }
  set -- "$1" ${stat##*) }
  echo "$1 ${21}"
}
case=$results.d/$(printf %s "$name" | tr / '~')
if [ -n "$name" ] && [ -f "$case.code" ] && [ "$(cat "$results.d/ctest" 2>/dev/null)" = "$(ctestrun $PPID)" ]; then
  cat "$case.out"
  exit "$(cat "$case.code")"
fi
exec "$@"
