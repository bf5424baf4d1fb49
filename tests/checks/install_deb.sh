#!/usr/bin/env bash
# cpack builds quorvane_<version>_<arch>.deb with the install layout, a description, computed
# dependencies and a stripped program; unpacked with dpkg-deb -x, its /usr/bin/quorvane finds the
# OID database from any working directory, with no environment variable set.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$src/tests/tools/installed_checks.sh"
source "$src/tests/tools/need.sh"
# dpkg-shlibdeps computes the dependencies; readelf tells whether the binary is stripped.
need openssl openssl dpkg-deb dpkg dpkg-shlibdeps dpkg-dev readelf binutils gzip gzip

# The package and cpack's staging tree go to the temporary directory, not the build directory.
if ! (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg") \
  >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL cpack -G DEB"
  exit 1
fi

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/quorvane_${version}_${arch}.deb
if [ -z "$version" ] || [ ! -f "$deb" ]; then
  ls -l "$tmp/pkg"
  echo "FAIL the package is quorvane_${version}_${arch}.deb"
  exit 1
fi
echo "ok   the package is quorvane_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package: quorvane" test "$(field Package)" = quorvane
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Section: utils" test "$(field Section)" = utils
check "a maintainer with a mail address" grep -Eq '^.+ <[^ ]+@[^ ]+>$' <(field Maintainer)
check "a summary and an extended description" \
  test "$(field Description | wc -l)" -ge 3
check "dependencies computed for the binary (libc6 with its version)" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <(field Depends)

dpkg-deb -c "$deb" >"$tmp/contents"
check "the package holds /usr/bin/quorvane -> ../lib/quorvane/quorvane" \
  grep -Eq '^l.* \./usr/bin/quorvane -> \.\./lib/quorvane/quorvane$' "$tmp/contents"
for path in ./usr/lib/quorvane/quorvane ./usr/lib/quorvane/quorvane.cfg \
  ./usr/share/man/man1/quorvane.1.gz ./usr/share/quorvane/quorvane.schema.json; do
  check "the package holds $path" grep -Eq "^-.* ${path//./\\.}\$" "$tmp/contents"
done

root=$tmp/root
dpkg-deb -x "$deb" "$root"
check "the unpacked OID database is the shipped one" \
  cmp -s "$root/usr/lib/quorvane/quorvane.cfg" "$src/data/quorvane.cfg"
check "the unpacked manual page is the one in the source tree" \
  cmp -s <(gzip -dc "$root/usr/share/man/man1/quorvane.1.gz") "$src/man/quorvane.1"

# The packaged program is stripped: no symbol table and no debug sections, only the dynamic
# symbols it needs to load.
readelf -S -W "$root/usr/lib/quorvane/quorvane" >"$tmp/sections" 2>&1 || true
check "readelf lists the sections of the packaged program" grep -q ' \.text ' "$tmp/sections"
check "the packaged program has no symbol table" absent .symtab "$tmp/sections"
check "the packaged program has no debug information" absent .debug_ "$tmp/sections"

make_certificate package.test
run "usr/bin/quorvane by its path" env -i PATH=/usr/bin:/bin "$root/usr/bin/quorvane"
run "quorvane found on PATH" env -i PATH="$root/usr/bin:/usr/bin:/bin" quorvane
exit $fail
