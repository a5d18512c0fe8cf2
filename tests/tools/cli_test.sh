#!/usr/bin/env bash
# The command-line tool end to end, in a temporary folder with its own
# settings: every subcommand's --help, bad usage, and the main paths.
set -u
B="$1"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/share"
pass=0 fail=0
check() {  # check NAME EXPECTED_RC COMMAND...
  local name=$1 want=$2; shift 2
  "$@" >"$T/out" 2>"$T/err"; local rc=$?
  if [ "$rc" = "$want" ]; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL $name: rc $rc, want $want"; cat "$T/out" "$T/err"; fi
}
contains() {  # contains NAME TEXT: the last command's output holds TEXT
  if grep -qF -- "$2" "$T/out"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL $1: no '$2' in:"; cat "$T/out"; fi
}

for c in demo install companies create-company config describe dump reindex bench chart; do
  check "$c --help" 0 "$B" "$c" --help
done
check "unknown command" 2 "$B" nada
check "install without folders" 2 "$B" install
check "companies before install" 1 "$B" companies
check "install" 0 "$B" install "$T/p" "$T/d" --quiet
check "create-company" 0 "$B" create-company Prueba --year 26 --plan 1
contains "create-company prints the path" "$T/d/Prueba.BVT"
check "create-company bad plan" 2 "$B" create-company Otra --plan uno
check "companies" 0 "$B" companies
contains "companies lists the code" "01   26"
check "config read" 0 "$B" config 01 NIVEL
contains "config value" "12345"
check "config write" 0 "$B" config 01 NIF B12345678
check "config read back" 0 "$B" config Prueba NIF
contains "config written" "B12345678"
check "config value that does not fit" 1 "$B" config 01 ANALITICA 999
check "config of a missing company" 1 "$B" config 77 NIF
rm "$T/d/PLANC01.BVC"
check "reindex folder" 0 "$B" reindex "$T/d"
contains "reindex count" "1 indexes rebuilt, 0 failed"
check "reindex missing" 1 "$B" reindex "$T/nada"
check "dump after reindex" 0 "$B" dump "$T/d/PLANC01.BVD" --csv
contains "dump holds the chart" "CAPITAL"
check "dump with a filter" 0 "$B" dump "$T/p/PLANC01.BVD" --csv --filter "CUENTA>=570 and CUENTA<=572"
contains "filter keeps 572" "572,Bancos"
if grep -q "^[0-9]*,129," "$T/out"; then fail=$((fail+1)); echo "FAIL filter let 129 through"; else pass=$((pass+1)); fi
check "dump with an unknown field" 2 "$B" dump "$T/p/PLANC01.BVD" --filter "NOPE=1"
check "chart by prefix" 0 "$B" chart 01 "57*"
contains "chart lists 572" "572        Bancos e instituciones"
contains "chart counts" "3 accounts"
if grep -q "^129 " "$T/out"; then fail=$((fail+1)); echo "FAIL chart let 129 through"; else pass=$((pass+1)); fi
check "chart as csv" 0 "$B" chart Prueba "430,572" --csv
contains "chart csv header" "cuenta,titulo,nivel,debe_0"
contains "chart csv row" "572,Bancos e instituciones de crédito c/c,3,0.00"
check "chart of a missing company" 1 "$B" chart 77
check "chart bad option" 2 "$B" chart 01 --wide
check "demo" 0 "$B" demo
contains "demo opens a company" "AbrirEmpresa: company 01"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
