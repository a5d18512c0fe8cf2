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

for c in demo install companies create-company config describe dump reindex bench chart extract search parties import post check entries cancel portfolio pending completion serve user; do
  check "$c --help" 0 "$B" "$c" --help
done
check "--help" 0 "$B" --help
contains "--help documents the exit codes" "2  bad usage"
check "completion bash" 0 "$B" completion bash
if bash -c "source '$T/out'; COMP_WORDS=(brivane ch); COMP_CWORD=1; _brivane; printf '%s\n' \"\${COMPREPLY[@]}\"" >"$T/words" 2>&1 \
   && grep -qx "chart" "$T/words"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL completion of 'ch':"; cat "$T/words"; fi
if bash -c "source '$T/out'; COMP_WORDS=('$B' chart --j); COMP_CWORD=2; _brivane; echo \"\${COMPREPLY[*]}\"" >"$T/words" 2>&1 \
   && grep -qx -- "--json" "$T/words"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL completion of 'chart --j':"; cat "$T/words"; fi
check "completion of another shell" 2 "$B" completion fish
check "unknown command" 2 "$B" nada
check "install without folders" 2 "$B" install
check "companies before install" 1 "$B" companies
check "install" 0 "$B" install "$T/p" "$T/d" --quiet
check "create-company" 0 "$B" create-company Prueba --year 26 --plan 1
contains "create-company prints the path" "$T/d/Prueba.BVT"
check "create-company bad plan" 2 "$B" create-company Otra --plan uno
check "companies" 0 "$B" companies
contains "companies lists the code" "01   26"
json_has() {  # json_has NAME PYTHON_EXPR: the last output parses as JSON and EXPR holds of it (as j)
  if /usr/bin/python3 -c "import json,sys; j=json.load(open(sys.argv[1])); sys.exit(0 if ($2) else 1)" "$T/out"; then
    pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL $1: not ($2) of:"; cat "$T/out"; fi
}
check "companies --json" 0 "$B" companies --json
json_has "companies as JSON" "j == [{'code': '01', 'year': '26', 'opens': '01', 'descriptor': '$T/d/Prueba.BVT'}]"
check "companies --csv" 0 "$B" companies --csv
contains "companies CSV header" "code,year,opens,descriptor"
contains "companies CSV row" "01,26,01,$T/d/Prueba.BVT"
check "companies --csv --json" 2 "$B" companies --csv --json
check "config read" 0 "$B" config 01 NIVEL
contains "config value" "12345"
check "config write" 0 "$B" config 01 NIF B12345678
check "config read back" 0 "$B" config Prueba NIF
contains "config written" "B12345678"
check "config --json of one value" 0 "$B" config 01 NIF --json
json_has "one value as JSON" "list(j) == ['NIF'] and j['NIF'].strip() == 'B12345678'"
check "config as text" 0 "$B" config 01
cp "$T/out" "$T/config.txt"
check "config --json of every value" 0 "$B" config --json 01
# The same names and values as the text form, in its order (the text stops
# a value at a NUL byte, JSON keeps it).
json_has "every value as JSON" "[(k, v.split(chr(0))[0]) for k, v in j.items()] == [tuple(l.split('\\t', 1)) for l in open('$T/config.txt').read().split('\\n') if l]"
check "config value that does not fit" 1 "$B" config 01 ANALITICA 999
check "config of a missing company" 1 "$B" config 77 NIF
rm "$T/d/PLANC01.BVC"
check "reindex folder" 0 "$B" reindex "$T/d"
contains "reindex count" "1 indexes rebuilt, 0 failed"
check "reindex missing" 1 "$B" reindex "$T/nada"
check "reindex --check sound" 0 "$B" reindex --check "$T/d"
contains "reindex --check names the file" "PLANC01.BVC: ok"
contains "reindex --check count" "1 indexes checked, 0 damaged"
check "reindex --check of a record file" 0 "$B" reindex --check "$T/d/PLANC01.BVD"
size=$(stat -c %s "$T/d/PLANC01.BVC")
printf XXXX | dd of="$T/d/PLANC01.BVC" bs=1 seek=$((size - 50)) conv=notrunc status=none
check "reindex --check damaged" 1 "$B" reindex --check "$T/d"
contains "reindex --check names the damage" "fails its checksum"
contains "reindex --check counts the damaged" "1 indexes checked, 1 damaged"
check "reindex repairs the damage" 0 "$B" reindex "$T/d"
check "reindex --check after the repair" 0 "$B" reindex --check "$T/d"
check "reindex --check missing" 1 "$B" reindex --check "$T/nada"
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
check "chart as JSON" 0 "$B" chart Prueba "430,572" --json
json_has "chart JSON rows" "[a['cuenta'] for a in j] == ['430', '572'] and len(j[1]['debe']) == 15 and j[1]['haber'][0] == 0"
check "chart --csv --json" 2 "$B" chart 01 --csv --json
check "describe as JSON" 0 "$B" describe PLANC --program "$T/p" --json
json_has "describe JSON" "j['fields'][0]['pos'] == 1 and j['keys'][0]['key'] == 1 and j['keys'][0]['length'] > 0"
check "chart of a missing company" 1 "$B" chart 77
check "chart bad option" 2 "$B" chart 01 --wide
cat > "$T/entries.json" <<'JSON'
[
 {"Fecha": "15/01/26",
  "Apuntes": [
   {"Cuenta": "4300001", "Descripción": "Factura 1", "TIPO": 1, "Importe": 121, "Diario": "1"},
   {"Cuenta": "7000001", "Descripción": "Factura 1", "TIPO": 2, "Importe": 100, "Diario": "1"},
   {"Cuenta": "4770001", "Descripción": "Factura 1", "TIPO": 2, "Importe": 21, "Diario": "1"}],
  "IVA": [{"CuentaClienteProveedor": "4300001", "CuentaIVA": "4770001", "Factura": "F1",
           "FechaFactura": "15/01/26", "TipoIva": "01", "SRTC": "R", "Base": 100, "TOTAL": 121}]},
 {"Fecha": "20/02/26", "Número": "COBRO1",
  "Apuntes": [
   {"Cuenta": "5720001", "Descripción": "Cobro F1", "TIPO": 1, "Importe": 121, "Diario": "1"},
   {"Cuenta": "4300001", "Descripción": "Cobro F1", "TIPO": 2, "Importe": 121, "Diario": "1"}]},
 {"Fecha": "31/02/26",
  "Apuntes": [{"Cuenta": "5720001", "Descripción": "x", "TIPO": 1, "Importe": 1, "Diario": "1"}]}
]
JSON
check "post stops at a bad entry" 1 "$B" post 01 "$T/entries.json" --quiet
if grep -qF "entry 3 (line 13) not posted" "$T/err" && grep -qF "2 entries posted before it stay posted" "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL post report:"; cat "$T/err"; fi
check "chart after posting" 0 "$B" chart 01 "4300001,5720001,43" --csv
contains "customer debit in January" "4300001,Cuenta Sin Título,0,0.00,121.00,0.00"
contains "bank debit in February" "5720001,Cuenta Sin Título,0,0.00,0.00,121.00"
contains "summary account moves" "43,CLIENTES,2,0.00,121.00,0.00"
printf 'Entrada,Clase,Fecha,Cuenta,Descripción,TIPO,Importe,Diario\n1,A,10/03/26,6290001,"Gastos, varios",1,50,1\n1,A,,5720001,"Gastos, varios",2,50,1\n' > "$T/entries.csv"
check "post a CSV file" 0 "$B" post Prueba "$T/entries.csv"
contains "post reports" "posted 1 entries (2 lines)"
check "check after posting" 0 "$B" check 01
contains "check finds the books clean" ": clean"
check "check --json" 0 "$B" check Prueba --json
json_has "check --json says clean" "j['clean'] is True and j['findings'] == []"
check "check without a company" 2 "$B" check
check "check of no company" 1 "$B" check 07
# An entry of one debit line: the server takes it, the audit names it.
printf '[{"Fecha": "12/03/26", "Número": "SOLO1", "Apuntes": [{"Cuenta": "5720001", "Descripción": "Sin contrapartida", "TIPO": 1, "Importe": 7, "Diario": "1"}]}]' > "$T/alone.json"
check "post an entry of one line" 0 "$B" post 01 "$T/alone.json" --quiet
check "check finds the entry that does not balance" 1 "$B" check 01
contains "check names the entry" "entry SOLO1 of"
contains "check counts its findings" ": 1 finding"
check "cancel the entry that does not balance" 0 "$B" cancel 01 12/03/26 SOLO1
contains "cancel says so" "entry SOLO1 of 12/03/26 cancelled"
check "check after the cancel" 0 "$B" check 01
check "cancel without a number" 2 "$B" cancel 01 12/03/26
check "entries" 0 "$B" entries 01
contains "entries shows the invoice line" "4300001      D       121.00  Factura 1"
contains "entries shows its VAT line" "VAT  invoice F1 of 4300001, base 100.00, total 121.00"
contains "entries counts them" "3 entries"
check "entries --from --to --json" 0 "$B" entries 01 --from 01/02/26 --to 28/02/2026 --json
json_has "entries keeps to the range" "len(j) == 1 and j[0]['asiento'] == 'COBRO1' and j[0]['fecha'] == '20/02/2026' and [a['lado'] for a in j[0]['apuntes']] == ['D', 'H']"
check "entries with a bad date" 2 "$B" entries 01 --from 45/02/26
check "extract" 0 "$B" extract 01 4300001
contains "extract heads the account" "Account 4300001"
contains "extract closes January" "Total January"
contains "extract totals the account" "Total 4300001"
contains "extract counts" "1 accounts, 2 lines"
check "extract as csv" 0 "$B" extract 01 4300001 --csv
contains "extract csv header" "cuenta,fecha,asiento,descripcion,debe,haber,saldo,diario,referencia"
contains "extract csv invoice with its balance" ",Factura 1,121.00,0.00,121.00,1,"
contains "extract csv payment settles it" ",Cobro F1,0.00,121.00,0.00,1,"
check "extract --from opens with the earlier lines" 0 "$B" extract 01 4300001 --from 01/02/26 --json
json_has "extract opening balance" "len(j) == 1 and j[0]['apertura'] == 121 and [l['saldo'] for l in j[0]['lineas']] == [0]"
check "extract of a pattern" 0 "$B" extract 01 "4300*" --to 31/01/26 --json
json_has "extract pattern keeps to the range" "[a['cuenta'] for a in j] == ['4300001'] and j[0]['lineas'][0]['debe'] == 121"
check "extract of cost centres" 0 "$B" extract 01 "4300001" --cost-centres
contains "extract of no cost-centre lines" "0 accounts, 0 lines"
check "extract with a bad date" 2 "$B" extract 01 4300001 --from 45/02/26
check "extract without an account" 2 "$B" extract 01
check "extract bad option" 2 "$B" extract 01 430 --wide
check "search by text, case ignored" 0 "$B" search 01 --text "cobro"
contains "search finds the payment" "Cobro F1"
contains "search counts" "2 lines"
check "search by text, case kept" 0 "$B" search 01 --text "cobro" --match-case --json
json_has "no description holds cobro in small letters" "j == []"
check "search by amount" 0 "$B" search 01 --amount 121 --json
json_has "an amount on either side" "len(j) == 3 and sum(l['debe'] for l in j) == 242 and sum(l['haber'] for l in j) == 121"
check "search the cancelled entry's amount" 0 "$B" search Prueba --amount -7 --json
json_has "cancelled lines are not found" "j == []"
check "search by reference" 0 "$B" search 01 --reference NADA
contains "search of no reference" "0 lines"
check "search with two criteria" 2 "$B" search 01 --text a --amount 1
check "search without a criterion" 2 "$B" search 01
check "search by a bad amount" 2 "$B" search 01 --amount uno
check "search of a missing company" 1 "$B" search 77 --text x
# Damaged books: a company total moved by hand and an index page overwritten;
# --repair sets the total to its lines, rebuilds the indexes, keeps copies.
check "move the company's debit total by hand" 0 "$B" config 01 CARGOSA 1
printf 'garbage garbage garbage' | dd of="$T/d/EXTRA01.BVC" bs=1 seek=4200 conv=notrunc status=none
check "check finds the damage" 1 "$B" check 01
contains "check names the company total" "CARGOSA 1, debit lines"
contains "check names the index" "EXTRA01.BVC"
check "check --repair" 0 "$B" check 01 --repair
contains "repair sets the total" "repaired: CARGOSA 1 set to"
contains "repair rebuilds the journal's index" "repaired: index rebuilt: $T/d/EXTRA01.BVC"
contains "repair ends clean" ": clean"
if ls "$T"/d/repair-*/Prueba.BVT "$T"/d/repair-*/EXTRA01.BVC >/dev/null 2>&1 \
   && cmp -s "$T"/d/repair-*/EXTRA01.BVC "$T/d/EXTRA01.BVC"; then
  fail=$((fail+1)); echo "FAIL the copy of the damaged index is the rebuilt one"
elif ls "$T"/d/repair-*/Prueba.BVT "$T"/d/repair-*/EXTRA01.BVC >/dev/null 2>&1; then pass=$((pass+1))
else fail=$((fail+1)); echo "FAIL repair keeps no copies:"; ls -R "$T/d"; fi
check "check after the repair" 0 "$B" check 01
check "check --repair --json of clean books" 0 "$B" check 01 --repair --json
json_has "nothing but indexes to repair" "j['clean'] and all(r.startswith('index rebuilt') for r in j['repaired'])"
# Third parties, accounts and fixed assets from CSV files, and the listing.
printf 'cuenta,titulo,nif,municipio,telefono,riesgo,criteriocaja\n4300101,"García, S.L.",B11111111,Madrid,910000001,1500.5,1\n4300102,Pérez,B22222222,Sevilla,,,0\n' > "$T/parties.csv"
check "import parties" 0 "$B" import 01 parties "$T/parties.csv"
contains "import parties counts" "2 rows loaded: 2 third parties added, 0 already there"
check "import parties again" 0 "$B" import 01 parties "$T/parties.csv"
contains "import parties keeps what is there" "2 rows loaded: 0 third parties added, 2 already there (kept"
check "parties by prefix" 0 "$B" parties 01 "43001*"
contains "parties lists a name" "García, S.L."
contains "parties counts" "2 third parties"
check "parties --json" 0 "$B" parties 01 "4300101" --json
json_has "parties JSON row" "len(j) == 1 and j[0]['cuenta'] == '4300101' and j[0]['riesgo'] == 1500.5 and j[0]['criterio_caja'] == '1'"
check "parties --csv by title" 0 "$B" parties 01 "43*" --title "P*" --csv
contains "parties csv row" "4300102,Pérez,B22222222"
check "parties --csv --json" 2 "$B" parties 01 --csv --json
printf 'cuenta,titulo\n4300103,Uno\n  ,Sin cuenta\n4300104,No llega\n' > "$T/blank.csv"
check "import parties stops at a row without an account" 1 "$B" import 01 parties "$T/blank.csv"
if grep -qF "line 3: the row has no account" "$T/err" && grep -qF "1 rows loaded before it" "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL import parties blank account report:"; cat "$T/err"; fi
printf 'cuenta,telefono\n4300102,954000000\n' > "$T/update.csv"
check "import parties --update" 0 "$B" import 01 parties "$T/update.csv" --update
check "parties after the update" 0 "$B" parties 01 4300102 --json
json_has "the update changed the telephone alone" "j[0]['telefono'] == '954000000' and j[0]['titulo'] == 'Pérez'"
printf 'cuenta,titulo,nivel\n6290101,Suministros,0\n6290102,Otros,0\n   ,Sin cuenta,0\n6290103,No llega,0\n' > "$T/accounts.csv"
check "import accounts stops at a bad row" 1 "$B" import 01 accounts "$T/accounts.csv"
if grep -qF "line 4:" "$T/err" && grep -qF "2 rows loaded before it" "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL import accounts report:"; cat "$T/err"; fi
check "the rows before it stay" 0 "$B" chart 01 "6290*" --csv
contains "first account loaded" "6290101,Suministros"
if grep -qF "6290103" "$T/out"; then fail=$((fail+1)); echo "FAIL the row after the bad one was loaded"; else pass=$((pass+1)); fi
printf 'codigo,descripcion,cuenta_activo,I11_Valor_Inicial_Long_12\nMAQ-1,Torno,2130001,12000\nMAQ-1,Repetido,2130001,1\n' > "$T/assets.csv"
check "import assets stops at a repeated code" 1 "$B" import 01 assets "$T/assets.csv"
if grep -qF "line 3: Codigo ya existe" "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL import assets report:"; cat "$T/err"; fi
printf 'cuenta,color\n1,rojo\n' > "$T/badcol.csv"
check "import an unknown column" 2 "$B" import 01 parties "$T/badcol.csv"
check "import an unknown kind" 2 "$B" import 01 clientes "$T/parties.csv"
check "import assets --update" 2 "$B" import 01 assets "$T/assets.csv" --update
check "import a missing file" 1 "$B" import 01 parties "$T/nada.csv"
check "cancel on a bad date" 1 "$B" cancel 01 32/13/26 SOLO1
check "post an unreadable file" 1 "$B" post 01 "$T/nada.json"
printf '[{"Fecha": "10/03/26", "Otra": []}]' > "$T/bad.json"
check "post an unknown key" 1 "$B" post 01 "$T/bad.json"
if grep -qF 'unknown key "Otra"' "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL unknown key:"; cat "$T/err"; fi
# The portfolio and the invoices with an amount pending.
printf '[{"Fecha": "16/03/26", "Número": "VTO1", "Apuntes": [{"Cuenta": "4300002", "Descripción": "Venta", "TIPO": 1, "Importe": 120, "Diario": "1"}, {"Cuenta": "7000001", "Descripción": "Venta", "TIPO": 2, "Importe": 120, "Diario": "1"}], "Cartera": [{"FechaVencimiento": "15/04/26", "Cuenta": "4300002", "cartera": "CA", "NOTAS": "uno", "Importe": 50}, {"FechaVencimiento": "15/05/26", "Cuenta": "4300002", "cartera": "BANCO", "NOTAS": "dos", "Importe": 70}, {"FechaVencimiento": "20/04/26", "Cuenta": "4300003", "cartera": "CA", "NOTAS": "", "Importe": 30}]}]' > "$T/due.json"
check "post portfolio items" 0 "$B" post 01 "$T/due.json" --quiet
check "portfolio" 0 "$B" portfolio 01
contains "portfolio shows an item" "15/04/2026  4300002"
contains "portfolio counts and totals" "3 items, total 150.00"
check "portfolio --due-before --json" 0 "$B" portfolio 01 --due-before 30/04/26 --json
json_has "portfolio due before" "[i['importe'] for i in j] == [50, 30] and j[0]['asiento'] == 'VTO1' and j[0]['cartera'] == 'CA'"
check "portfolio --account --due-before" 0 "$B" portfolio 01 --account 4300002 --due-before 30/04/26 --json
json_has "portfolio of one account" "[i['notas'] for i in j] == ['uno']"
check "portfolio without a company" 2 "$B" portfolio
check "portfolio bad option" 2 "$B" portfolio 01 --wide
check "portfolio of no company" 1 "$B" portfolio 07
check "pending" 0 "$B" pending 01
contains "pending lists the invoice" "4300001      F1"
contains "pending totals" "1 invoice, 121.00 pending"
check "pending --account --json" 0 "$B" pending 01 --account 4300001 --json
json_has "pending as JSON" "j == [{'cuenta': '4300001', 'factura': 'F1', 'fecha_factura': '15/01/2026', 'importe': 121, 'pendiente': 121}]"
check "pending of another account" 0 "$B" pending 01 --account 4300009 --json
json_has "pending of no invoice" "j == []"
check "pending bad option" 2 "$B" pending 01 --wide
check "pending of no company" 1 "$B" pending 07
check "demo" 0 "$B" demo
contains "demo opens a company" "AbrirEmpresa: company 01"
contains "demo posts" "000005"
contains "demo's books agree" "Books check: every period total of every account and cost centre equals the"

# The hosted service's users file and the checks serve makes before serving.
U="$T/users"
check "user add" 0 bash -c "printf 'clave-1\n' | '$B' user add '$U' ana --type 00"
check "user add limited" 0 bash -c "printf 'clave-2\n' | '$B' user add '$U' luis --folder Despacho"
check "user list" 0 "$B" user list "$U"
contains "user list shows the type" "ana                      00"
contains "user list shows the folder" "Despacho"
if grep -q "clave-" "$U"; then fail=$((fail+1)); echo "FAIL the users file holds a password"; else pass=$((pass+1)); fi
if [ "$(stat -c %a "$U")" = 600 ]; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL users file mode $(stat -c %a "$U")"; fi
check "user list --json" 0 "$B" user list "$U" --json
json_has "users as JSON" "j == [{'name': 'ana', 'type': '00', 'folder': ''}, {'name': 'luis', 'type': '01', 'folder': 'Despacho'}]"
check "user add with a folder outside" 2 bash -c "printf 'x\n' | '$B' user add '$U' eva --folder ../fuera"
check "user add with a bad type" 2 bash -c "printf 'x\n' | '$B' user add '$U' eva --type 1"
check "user add without a password" 1 bash -c "'$B' user add '$U' eva < /dev/null"
check "user remove" 0 "$B" user remove "$U" luis
check "user remove again" 1 "$B" user remove "$U" luis
check "user list after remove" 0 "$B" user list "$U" --json
json_has "one user left" "[u['name'] for u in j] == ['ana']"
check "user of no action" 2 "$B" user rename "$U" ana
check "serve without DATA_DIR" 2 "$B" serve
check "serve plain HTTP off loopback" 2 "$B" serve "$T/d" --users "$U" --listen 0.0.0.0:8443
contains_err() { if grep -qF -- "$2" "$T/err"; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL $1: no '$2' in:"; cat "$T/err"; fi; }
contains_err "serve says why" "--insecure-listen"
check "serve --cert without --key" 2 "$B" serve "$T/d" --cert "$T/c.pem"
check "serve bad workers" 2 "$B" serve "$T/d" --workers 0

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
