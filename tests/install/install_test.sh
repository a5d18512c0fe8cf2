#!/usr/bin/env bash
# The library as its users get it, from a Release build outside the presets:
#   - cmake --install into a temporary prefix lays down the libraries (with
#     SONAME and version), headers, CMake package, pkg-config files, tool,
#     manual page, completion script, Python modules and stubs;
#   - the installed tool and modules run from there with no PYTHONPATH but
#     the prefix's own folder, and that folder is where Debian's python3
#     looks for the prefix the build was configured for;
#   - a client program outside the tree (tests/consumer) builds against the
#     prefix with find_package(Brivane), and one more with pkg-config;
#   - cpack -G DEB makes a package that declares its dependencies, and the
#     tool and modules run from its files unpacked with dpkg -x.
#
#   tests/install/install_test.sh BUILD_DIR
# BUILD_DIR is a configured and built tree (scripts/test makes it).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/share"
fail=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; fail=1; }
expect_file() { if [ -e "$1" ]; then ok "${1#"$T"/}"; else bad "missing ${1#"$T"/}"; fi; }

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
configured_prefix=$(cache CMAKE_INSTALL_PREFIX)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
version=$(sed -n 's/^project(Brivane70 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
major=${version%%.*}
pydir=$(grep -o 'lib/python3[^"]*dist-packages' "$build/python/cmake_install.cmake" | head -1)
[ -n "$pydir" ] || { echo "FAIL no Python folder in the install rules"; exit 1; }

echo "== cmake --install (configured for $configured_prefix, Python modules in $pydir)"
prefix="$T/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for lib in Brivane70 Brivane70Web; do
  expect_file "$prefix/$libdir/lib$lib.so.$version"
  expect_file "$prefix/$libdir/lib$lib.so"
  soname=$(objdump -p "$prefix/$libdir/lib$lib.so.$version" | awk '/SONAME/ {print $2}')
  [ "$soname" = "lib$lib.so.$major" ] && ok "SONAME $soname" || bad "SONAME of $lib is '$soname'"
  expect_file "$prefix/$libdir/lib$lib.so.$major"
done
# The web link's transport and XML reader come from the system: every
# installed library and module finds libcurl and pugixml at run time.
for f in "$prefix/$libdir/libBrivane70.so.$version" "$prefix/$libdir/libBrivane70Web.so.$version" \
         "$prefix/$pydir"/brivane70*.so; do
  [ -e "$f" ] || continue
  deps=$(ldd "$f")
  name=${f#"$prefix"/}
  if grep -q "not found" <<<"$deps"; then bad "$name: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"; fi
  case "$f" in
    */lib*.so.*)
      for want in libcurl libpugixml; do
        grep -q "$want[^ ]* => /" <<<"$deps" && ok "$name finds $want" || bad "$name does not find $want"
      done ;;
  esac
done
for f in include/brivane70/automation/client.h include/brivane70/platform/dispatch.h \
         include/brivane70/platform/variant.h "$libdir/cmake/Brivane/BrivaneConfig.cmake" \
         "$libdir/cmake/Brivane/BrivaneConfigVersion.cmake" "$libdir/pkgconfig/brivane70.pc" \
         "$libdir/pkgconfig/brivane70web.pc" bin/brivane share/man/man1/brivane.1 \
         share/bash-completion/completions/brivane "$pydir/brivane70.pyi" "$pydir/brivane70web.pyi"; do
  expect_file "$prefix/$f"
done
for m in brivane70 brivane70web; do
  ls "$prefix/$pydir/$m".*.so >/dev/null 2>&1 && ok "$pydir/$m module" || bad "no $m module in $pydir"
done

# The installed headers stand alone: nothing of the tree's other folders.
if grep -rhn '#include "' "$prefix/include/brivane70" | grep -v '"platform/\|"automation/client.h"'; then
  bad "an installed header includes a header that is not installed"
else
  ok "installed headers include only installed headers"
fi

echo "== the installed tool and modules"
got=$("$prefix/bin/brivane" --version) && [ "$got" = "$version" ] && ok "brivane --version $got" || bad "brivane --version gave '$got'"
for c in chart companies describe dump reindex; do
  grep -q "^\.SS $c\$" "$prefix/share/man/man1/brivane.1" && ok "manual page: $c" || bad "manual page lacks $c"
done
grep -q 'Exit codes' "$prefix/share/man/man1/brivane.1" && ok "manual page: exit codes" || bad "manual page lacks the exit codes"
bash -c "source '$prefix/share/bash-completion/completions/brivane' && complete -p brivane" >/dev/null \
  && ok "completion script loads" || bad "completion script does not load"
if env -u PYTHONHOME PYTHONPATH="$prefix/$pydir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import brivane70, brivane70web
assert brivane70.__version__ == '$version', brivane70.__version__
with brivane70.Enlace() as e:
    assert e.VERSION() == '$version'
"; then ok "python3 imports the installed modules"; else bad "python3 cannot import the installed modules"; fi
# Installed into the configured prefix itself, the modules need no PYTHONPATH.
if /usr/bin/python3 -c "
import site, sys
want = '$configured_prefix/$pydir'
sys.exit(0 if want in site.getsitepackages() else 'not searched: ' + want)"; then
  ok "Debian's python3 searches $configured_prefix/$pydir"
else
  bad "Debian's python3 does not search $configured_prefix/$pydir"
fi

echo "== a client program outside the tree"
cmake -S "$src/tests/consumer" -B "$T/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$T/consumer" >/dev/null
"$T/consumer/consumer" "$version" >/dev/null && ok "find_package client, full library" || bad "find_package client, full library"
"$T/consumer/consumer_web" "$version" >/dev/null && ok "find_package client, web-only library" || bad "find_package client, web-only library"
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs brivane70)
# shellcheck disable=SC2086
g++ -std=c++20 -o "$T/consumer_pc" "$src/tests/consumer/main.cpp" $flags -Wl,-rpath,"$prefix/$libdir"
"$T/consumer_pc" "$version" >/dev/null && ok "pkg-config client" || bad "pkg-config client"

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$T/deb" >/dev/null 2>&1) || { echo "FAIL cpack"; exit 1; }
deb=$(ls "$T"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 python3 libcurl libpugixml; do
  case "$depends" in *"$d"*) ok "Depends: $d" ;; *) bad "Depends lacks $d: $depends" ;; esac
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/brivane "./usr/$libdir/libBrivane70.so.$version" ./usr/share/man/man1/brivane.1 \
         "./usr/$pydir/brivane70.pyi" ./usr/include/brivane70/automation/client.h; do
  grep -q -- " $f\( \|\$\)" <<<"$contents" && ok "package holds ${f#.}" || bad "package lacks ${f#.}"
done
root="$T/root"
dpkg -x "$deb" "$root"
got=$("$root/usr/bin/brivane" --version) && [ "$got" = "$version" ] && ok "unpacked brivane --version" || bad "unpacked brivane --version gave '$got'"
if PYTHONPATH="$root/usr/$pydir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import brivane70
assert brivane70.Enlace().VERSION() == '$version'"; then
  ok "python3 imports the unpacked module"
else
  bad "python3 cannot import the unpacked module"
fi

exit $fail
