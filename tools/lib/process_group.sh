# Long children in process groups of their own, so that a signal the calling script traps
# stops a child's whole group (a build's compilers, osslsigncode, wineboot, makensis), not only
# the process that leads it. Sourced by release.sh, verify-release.sh, check-module.sh and
# make-installer.sh.
#   in_group COMMAND...   runs COMMAND in a new session, waited for in the background so that
#                         a signal reaches the caller's trap at once; returns its status
#   stop_group            ends the running group, if any, and waits until none of its
#                         processes is left
group=""
in_group() {
  setsid "$@" &
  group=$!
  group_status=0
  wait "$group" || group_status=$?
  group=""
  return "$group_status"
}
# True while a process of group $group_id still runs (zombies excluded: they write nothing,
# and where nothing reaps orphans they would stay forever). Reads /proc, so that it needs no ps.
group_alive() {
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    # The command name in parentheses may hold spaces; the fields after it do not.
    set -- ${line##*) }
    if [ "$#" -ge 3 ] && [ "$3" = "$group_id" ] && [ "$1" != Z ]; then return 0; fi
  done
  return 1
}
stop_group() {
  [ -n "$group" ] || return 0
  group_id=$group
  kill -TERM "-$group_id" 2>/dev/null || :
  # The leader's end is not the group's: a build tool it started may still be writing into
  # the caller's folders, which the caller is about to remove. Wait for all of them (ninja
  # among them, which in turn waits for the compilers it put in groups of their own), leader
  # included, and kill what ignores the request after about 5 s.
  tries=0
  while group_alive; do
    tries=$((tries + 1))
    [ "$tries" -ne 50 ] || kill -KILL "-$group_id" 2>/dev/null || :
    [ "$tries" -lt 100 ] || break
    sleep 0.1
  done
  wait "$group_id" 2>/dev/null || :
  group=""
}
