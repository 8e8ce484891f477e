#!/bin/sh
# Runs a test executable under the machine-wide lock of port 5250, so that no two test
# processes (from any build tree) use the port at once. Listing the tests needs no lock.
lock="$1"
shift
case " $* " in
    *" --gtest_list_tests "*) exec "$@" ;;
esac
exec flock "$lock" "$@"
