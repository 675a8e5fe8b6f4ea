#!/usr/bin/env bash
# Only foundation/platform may call the operating system directly: fail when a POSIX or Linux
# header is included anywhere else in the library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
headers='unistd|fcntl|dlfcn|regex|strings|pthread|dirent|spawn|poll|termios|glob|fnmatch|netdb|pwd|grp|syslog|semaphore|sched|libgen|wordexp|ftw|sys/[a-z_/]+|arpa/[a-z_]+|netinet/[a-z_]+|linux/[a-z_/]+'
hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})\.h>" \
    "$root/foundation" --include='*.h' --include='*.cpp' | grep -v "^$root/foundation/platform/" || true)
if [[ -n "$hits" ]]; then
    echo "platform headers outside foundation/platform:" >&2
    echo "$hits" >&2
    exit 1
fi
echo "platform headers: only in foundation/platform"
