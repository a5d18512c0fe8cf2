/*
 * ExisteArchivo defers to the platform's readability check; DividirRuta cuts the path at its last
 * separator, then splits the rest at the first dot that has exactly three characters after it.
 */
#include "store/paths.h"

#include "platform/file_paths.h"

namespace brivane {

bool ExisteArchivo(std::string_view path) { return can_open_for_reading(path); }

void DividirRuta(std::string_view path, std::string& folder, std::string& name,
                 std::string& extension) {
  std::size_t cut = path.find_last_of("/\\");
  std::size_t rest_at = cut == std::string_view::npos ? 0 : cut + 1;
  folder = std::string(path.substr(0, rest_at));
  std::string_view rest = path.substr(rest_at);
  for (std::size_t dot = rest.find('.'); dot != std::string_view::npos;
       dot = rest.find('.', dot + 1)) {
    // This counts the characters after this dot: in "a.b.cde" the dot at 1 leaves five, and the
    // one at 3 leaves three.
    if (rest.size() - dot - 1 == 3) {
      name = std::string(rest.substr(0, dot));
      extension = std::string(rest.substr(dot + 1));
      return;
    }
  }
  name = std::string(rest);
}

}  // namespace brivane
