#!/bin/sh
# Starts the client that sits beside this script, whatever the current directory
# (one program run to find it: a start the user waits for).
here=$(readlink -f "$0")
exec "${here%/*}/remote_display_client" "$@"
