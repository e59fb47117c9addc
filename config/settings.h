// The settings file "QUILLORA.INI".
#pragma once

namespace quillora {

class Quillora;

// Fills every settings field of `instance` from "QUILLORA.INI" in the
// Windows directory, with the defaults and rules of each key.
void loadSettings(Quillora& instance);

}  // namespace quillora
