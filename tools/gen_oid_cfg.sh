#!/bin/sh
# Installs the Debian packages whose OID tables tools/gen_oid_cfg.py reads, then
# regenerates data/quorvane.cfg. Run as root (apt-get) from anywhere in the tree.
set -e
here=$(cd "$(dirname "$0")" && pwd)
packages="libssl3 libnss3 python3 python3-cryptography python3-asn1crypto python3-pyasn1-modules python3-pysnmp4"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    apt-get update
    apt-get install -y $missing
fi
# Debian's interpreter: the packages above are installed for it, not for another python3 on PATH.
exec /usr/bin/python3 "$here/gen_oid_cfg.py" "$@"
