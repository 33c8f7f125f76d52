#!/bin/sh
# Installs what the client needs, builds it and starts it.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/remote_display_client.sh "$@"
