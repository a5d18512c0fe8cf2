// The reference installation: what `brivane install` and the Python
// module's install() lay down.
//
// install_reference(program_dir, data_dir):
// - program folder: the definition file of every reference table
//   (layouts.h), the VAT types file "IVA03.BVF", the currency files
//   "Moneda.bvf" (euro, then the peseta at 1/166.386) and "Moneda1.bvf"
//   (euro, then the euro again at rate 1: the second currency of a euro
//   company), and the default charts "PLANC00", "PLANC01", "PLANC02" (".BVD"
//   with their ".BVC" index), which company creation copies;
// - data folder: the company folder itself, "Conceptos/" with copies of
//   the VAT types and currency files, and "Global/" for the global register;
// - settings: "Directory" = program folder, "DATOS_DIR" = data folder,
//   "Con_Dir" and "IVA_DIR" = data folder + "Conceptos/", "GLOBAL_DIR" =
//   data folder + "Global/" (absolute, each with its trailing "/"), and the
//   regional value "icurrdigits" = 2 of section "intl";
// then it runs the start-up routine again so that the process sees the new
// program folder. Existing files of the same names are replaced.
//
// The charts are written through the record layer and the index engine
// under table number 15; like an operation's epilogue, the installation
// closes every numbered file and sends "K" when it ends. Chart c is
// written as the chart table of company "0c" in the program folder, a
// place passed to the record layer: no company of the process is touched.
//
// Failures (a folder that cannot be created, a file that cannot be
// written, a settings store that cannot be written) take back what was
// done (folders, replaced files, settings) and are returned as a Status
// carrying the platform's number and description (store/status.h); the
// callers at the edge (the tool, the Python module) raise it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace brivane {

// One account of a default chart.
struct ChartAccount {
  const char* code;
  const char* title;   // UTF-8, at most 40 characters in 1252
  const char* charts;  // the charts that hold it: digits of "012"
};

std::span<const ChartAccount> reference_chart();

struct InstallReport {
  std::string program_dir;  // absolute, with trailing "/"
  std::string data_dir;
  std::vector<std::string> files;  // every file written, in order
};

// `report`, when given, receives what was laid down; `progress`, when
// given, is called with each file as it is written.
Status install_reference(std::string_view program_dir, std::string_view data_dir, InstallReport* report = nullptr,
                         const std::function<void(const std::string&)>& progress = {});

}  // namespace brivane
