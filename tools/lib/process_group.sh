# Long children in process groups of their own, so that a signal the calling script traps
# stops a child's whole group (a build's compilers, osslsigncode, wineboot), not only the
# process that leads it. Sourced by release.sh, verify-release.sh and check-module.sh.
#   in_group COMMAND...   runs COMMAND in a new session, waited for in the background so that
#                         a signal reaches the caller's trap at once; returns its status
#   stop_group            ends the running group, if any, and waits for its leader
group=""
in_group() {
  setsid "$@" &
  group=$!
  group_status=0
  wait "$group" || group_status=$?
  group=""
  return "$group_status"
}
stop_group() {
  if [ -n "$group" ]; then
    kill -TERM "-$group" 2>/dev/null || :
    wait "$group" 2>/dev/null || :
  fi
}
