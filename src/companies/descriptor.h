// The company descriptor (".BVT"): configuration fields by name.
//
// Layout, byte positions counted from 1:
//   1 - 765     the fixed record of configuration fields (table in
//               descriptor.cpp: name, position, length, type code);
//   766 - 1024  reserved for the company-file checker; never touched here;
//   1025 - end  extended settings: lines KEY=value CR LF, ended by the
//               character code 26, then NUL bytes up to the file's end.
//
// Type codes: 0 and 8 text of the field's length; 9 one byte; 2 single;
// 3 double; 4 signed integer (4 bytes, but the 2-byte field at 149 reads
// and writes only its two bytes, so 151-152 never change); 5 stored date,
// read as dd/mm/yy; 21 password, read as empty and never written.
//
// Every operation opens the descriptor, works and closes it; nothing is
// cached. Failures never reach the caller: a read gives the empty text and
// a write leaves the file as it was (a value that does not convert to its
// field's type changes nothing). Numbers read back as the runtime writes
// them, with "." as the decimal point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivane {

struct ConfigField {
  const char* name;  // in capital letters
  int position;      // from 1
  int length;
  int type;
};

// The field named `name` (letter case ignored), or nullptr for a name that
// is not in the table (an extended setting).
const ConfigField* campo_config(std::string_view name);

// The bytes that field `f` stores for a client's `value` (the whole field,
// `f.length` bytes, or none for a password). Raises 6, 13 or 5 when the
// value does not convert to the field's type.
std::string codificar_campo(const ConfigField& f, std::string_view value);

// The names that LeerConfig lists, in order (71).
const std::vector<std::string>& nombres_leer_config();

// The value of field `name` read from a fixed record held in memory (the
// record a company was opened with); "" for a name not in the table.
std::string campo_de_registro(std::string_view record, std::string_view name);

// GetTotal without the open-company check: a field's value, or for a name
// not in the table the extended setting's.
std::string leer_valor_config(const std::string& descriptor, std::string_view name);

// PutTotal without the open-company check. A value that does not convert
// leaves the field as it was; a file that cannot be opened, read or
// written raises its platform error (the value was not stored).
void escribir_valor_config(const std::string& descriptor, std::string_view name,
                           std::string_view value);

// GET_TOTAL: the value of extended setting `key` ("" when absent).
std::string leer_ajuste_extendido(const std::string& descriptor, std::string_view key);

// PUT_TOTAL: writes (or, with an empty value, removes) extended setting
// `key`. With `lock`, the whole file is locked from before the read until
// after the write. The extended area never shrinks. A text that does not
// convert, or that holds a line end (or, in the key, an "="), is not
// written; a file that cannot be opened, read or written
// raises its platform error.
void escribir_ajuste_extendido(const std::string& descriptor, std::string_view key,
                               std::string_view value, bool lock);

// LeerConfig's second half: "key\tvalue" for each extended setting of the
// descriptor whose key is not in `already` (compared up to the "=").
std::vector<std::string> ajustes_extendidos(const std::string& descriptor);

}  // namespace brivane
