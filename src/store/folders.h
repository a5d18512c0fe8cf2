// Special folders, the per-user and common folders, and the files that live
// in a folder named by a setting.
//
// Folders:
// - CarpetaEspecial(id, fallback): a special folder (platform/
//   special_folders.h), the fallback id when the first has no value, empty
//   when neither has; no trailing "/". Ids used: 38 program files (fallback
//   0), 28 local and 35 common application data (fallback 26).
// - Per-user folder: CarpetaEspecial(28, 26) + "/VKD/Quirvana/5"; common
//   folder: CarpetaEspecial(35, 26) + the same tail. CarpetaUsuario(file)
//   and CarpetaComun(file) create theirs when missing and return it + "/" +
//   file (one separator, also when file starts with one), so
//   CarpetaUsuario("") is the folder with its trailing "/".
// - The default concept folder is CarpetaUsuario("") + "Conceptos/".
// - Folders stored in settings keep their trailing separator; "\" is
//   accepted as a separator in them.
//
// Files in a settings-named folder (RutaAjuste, RutaConceptos): see the
// functions. Their single steps fail silently (a folder not created, a copy
// not made); only a file that cannot be opened in its configured folder is
// reported, in the message log, and the setting is then pointed back at the
// default folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "store/company_place.h"

namespace brivane {

std::string CarpetaEspecial(int id, int fallback_id);
std::string CarpetaUsuario(std::string_view file);
std::string CarpetaComun(std::string_view file);

// Creates a folder and its missing parents; failures are ignored.
void CrearCarpetas(std::string_view path);

// Full path of `file` in the folder named by `setting`:
// 1. when `company` is open and characters 6 and 7 of file are its code,
//    the company folder + file, nothing else done (a company's own copy);
// 2. with an empty file, the setting's text as stored (empty when absent),
//    nothing stored, created, copied or opened;
// 3. with the setting absent: the default folder (CarpetaUsuario("") +
//    "Conceptos/" for "Con_Dir" in any letter case, else CarpetaUsuario(""))
//    is stored in the setting and created, and file is copied in from the
//    program folder when missing or empty there and present with content in
//    the program folder;
// 4. the file is opened for reading and writing (an empty one is created)
//    and closed. When that fails, the message "Archivo <path> no está
//    disponible ... se utilizará <default folder><file>" is logged, the
//    setting is rewritten to the default folder, which is created, and the
//    default folder's path is the result.
// The result names an existing file by its existing spelling.
// `identidad`, when given, gets the identity of the file at the result
// when a stat on the way gave it (none otherwise), to spare the caller
// another one.
std::string RutaAjuste(const CompanyPlace& company, std::string_view setting, std::string_view file,
                       std::optional<FileIdentity>* identidad = nullptr);

// RutaAjuste(company, "Con_Dir", file); then, when file is not empty and the file
// there is missing or empty, copies in the program folder's copy, or else
// the common folder's, whichever has content first.
// `identidad` as for RutaAjuste (none when a copy was made).
std::string RutaConceptos(const CompanyPlace& company, std::string_view file,
                          std::optional<FileIdentity>* identidad = nullptr);

}  // namespace brivane
