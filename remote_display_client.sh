#!/bin/sh
# Starts the client that sits beside this script, whatever the current directory.
here=$(dirname "$(readlink -f "$0")")
exec "$here/remote_display_client" "$@"
