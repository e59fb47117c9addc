// The page's own style sheet, script and pictures, built into the program
// from host/web/assets/ (nothing is loaded from outside).
#pragma once

#include <string_view>

namespace host::web {

struct WebAsset {
  std::string_view name;         // "app.css"
  std::string_view contentType;  // "text/css; charset=utf-8"
  std::string_view bytes;
};

// The asset called `name`, or null.
const WebAsset* findAsset(std::string_view name);

}  // namespace host::web
