// Runs the dialog resource-script parser over one input, and the dialog
// model over every dialog it reads: opened, each item's text set from the
// input, list and combo entries added and chosen, buttons checked. Checks
// what must hold for any input: a single-line edit never holds a control
// character, a list's selection flags match its entries, and a combo's
// current entry is one it has. Shared by the fuzz target and the seed
// replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/services/dialog_model.h"
#include "host/services/resource_script.h"

namespace dialog_script_exercise {

inline std::string exercise(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const alchemw::ResourceScriptResult parsed = alchemw::parseResourceScript(script);
  if (!parsed.error.empty() && parsed.error.find('\n') != std::string::npos) return "an error of more than one line";
  for (const alchemw::DialogTemplate& layout : parsed.dialogs) {
    alchemw::Dialog dialog(layout);
    for (alchemw::DialogItem& item : dialog.items()) {
      const std::int16_t id = item.layout.id;
      dialog.setText(id, script.substr(0, 300));
      dialog.addEntry(id, script.substr(0, 40));
      dialog.addEntry(id, "entry");
      dialog.selectEntry(id, 1);
      dialog.setSelection(id, {0, 1, 5, -1});
      dialog.setCurrent(id, 0);
      dialog.setText(id, "entry");
      dialog.check(id);
      (void)dialog.text(id);
      (void)dialog.selection(id);
    }
    for (const alchemw::DialogItem& item : dialog.items()) {
      if (item.kind == alchemw::ItemKind::Edit && (item.layout.style & alchemw::ES_MULTILINE) == 0)
        for (const char c : item.text)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a single-line edit holds a control character";
      if (item.selected.size() != item.entries.size()) return "selection flags do not match the entries";
      if (item.current >= static_cast<int>(item.entries.size())) return "a combo's current entry does not exist";
    }
  }
  return {};
}

}  // namespace dialog_script_exercise
