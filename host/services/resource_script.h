// The resource script: the text form in which a plug-in module carries its
// dialog templates (the module's ".rsrc" section holds one such script).
//
// The syntax is that of Windows resource scripts, restricted to dialogs:
//
//   // comment to the end of the line
//   100 DIALOG 40, 30, 358, 269
//   STYLE 0x90C800C0
//   CLASS "bordlg"
//   CAPTION "Sales Order Form"
//   FONT 8, "MS Sans Serif"
//   BEGIN
//     CONTROL "text", 102, "EDIT", 0x50810000, 50, 18, 210, 12
//   END
//
// Numbers are decimal or 0x hexadecimal, optionally negative (-1 is the
// identifier of items that no code addresses). In quoted texts "" stands
// for one quote, and \r, \n, \t, \\, \" and \xHH for the bytes they name;
// every other byte stands for itself (code page 1252).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/services/dialog_template.h"

namespace alchemw {

struct ResourceScriptResult {
  std::vector<DialogTemplate> dialogs;
  std::string error;  // empty on success: "line N: what is wrong"
};

ResourceScriptResult parseResourceScript(std::string_view script);

}  // namespace alchemw
