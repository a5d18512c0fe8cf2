// The company a store call works on, passed to it by the caller.
//
// A company's record files are named folder + table name + company code +
// ".BVD" (its indexes ".BVC"); the company's own copies of settings files
// are named with the code at characters 6 and 7 (folders.h). Every store
// call that reaches a company file takes the place as an argument: nothing
// in the process remembers "the" company, so two link objects on two
// companies in one process each reach only their own files.
//
// A place without a code is closed (no company): the record layer refuses
// to open a company table there (record_file.h) rather than make a file
// named after no company in whatever folder a relative name resolves to.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_paths.h"

namespace brivane {

struct CompanyPlace {
  // Prefix of the company's file paths: its folder with the trailing
  // separator, as the link object keeps it (carpeta_empresa). Empty means
  // relative names, looked up in the current folder.
  std::string folder;
  // The company's two-character code (the descriptor's "COMUN"); empty
  // when no company is open.
  std::string code;

  bool is_open() const { return !code.empty(); }

  // folder + table + code, without extension: the base the record file
  // and its index share.
  std::string table_base(std::string_view table) const {
    return join_path(folder, std::string(table) + code);
  }
  // The record file of `table`: table_base(table) + ".BVD".
  std::string data_file(std::string_view table) const { return table_base(table) + ".BVD"; }
};

}  // namespace brivane
