#pragma once
// Stand-ins for the command interpreter and the viewer that note how they were
// started, for tests of the engine and of the window that start sessions.

#include "test_files.h"

#include <QString>

// Writes cmd.exe and vavirizodovozedadudav.exe into `dir`; false when it cannot.
//
// cmd.exe notes its arguments (NUL-separated) in cmd-N.args, N counting its
// runs from 0. A port test ("/C") runs the first line of the file
// "port_tests" as a shell command, if there is one, and removes it; the
// session ("/K") runs the file "session_run" as one, if there is one, else
// notes its pid in cmd.pid and runs until it is killed.
//
// The viewer notes its arguments in viewer.args and its pid in viewer.pid, and
// runs until it is killed; it ends at once when the file "viewer_quits" exists.
inline bool write_recording_programs(const QString& dir)
{
    return test_files::write_file(dir + "/cmd.exe", R"sh(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '^cmd-.*\.args$')
printf '%s\0' "$@" > "$dir/cmd-$n.args"
if [ "$1" = "/C" ]; then
    if [ -s "$dir/port_tests" ]; then
        test_run=$(head -n 1 "$dir/port_tests")
        sed -i 1d "$dir/port_tests"
        eval "$test_run"
    fi
    exit 0
fi
[ -s "$dir/session_run" ] && eval "$(cat "$dir/session_run")"
echo $$ > "$dir/cmd.pid"
exec sleep 300
)sh", true) && test_files::write_file(dir + "/vavirizodovozedadudav.exe", R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/viewer.args"
echo $$ > "$dir/viewer.pid"
[ -e "$dir/viewer_quits" ] && exit 0
exec sleep 300
)sh", true);
}
