// Dialog templates as the plug-in module carries them in its resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alchemw {

// Window styles that the dialog model interprets.
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t LBS_MULTIPLESEL = 0x0008;
constexpr std::uint32_t LBS_EXTENDEDSEL = 0x0800;
constexpr std::uint32_t LBS_USETABSTOPS = 0x0080;
constexpr std::uint32_t ES_MULTILINE = 0x0004;

// The identifier of items that no code addresses (frames, labels).
constexpr std::int16_t NoItemId = -1;

struct ControlTemplate {
  std::int16_t id = NoItemId;
  std::string className;  // "EDIT", "LISTBOX", "COMBOBOX", "BorBtn", ...
  std::string text;       // code page 1252 bytes; lines break at CR
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, width = 0, height = 0;  // dialog units
};

struct DialogTemplate {
  std::uint32_t id = 0;  // resource number
  std::string caption;
  std::string className;  // window class of the dialog, "" for the default
  std::string fontName;
  std::int16_t pointSize = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, width = 0, height = 0;
  std::vector<ControlTemplate> controls;  // in tab order
};

}  // namespace alchemw
