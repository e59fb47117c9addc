// The dialog model: a dialog opened from a template, with the state of its
// items as the plug-in fills it and the caller changes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/services/dialog_template.h"
#include "host/services/entry_list.h"

namespace alchemw {

enum class ItemKind { Edit, List, Combo, Radio, CheckBox, Button, Static, Frame, Other };

struct DialogItem {
  ControlTemplate layout;         // as the template gives it
  ItemKind kind = ItemKind::Other;
  std::string text;               // current text (edit, static, button)
  EntryList entries;              // list and combo entries, shared texts
  std::vector<bool> selected;     // list: one flag per entry
  int current = -1;               // combo: the current entry, -1 for none
  bool checked = false;           // radio button, check box

  // The entries, for front ends: how many, the text of one (valid while
  // the item holds it) and whether a list entry is selected.
  std::size_t entryCount() const { return entries.size(); }
  std::string_view entry(std::size_t i) const { return entries[i]; }
  bool isSelected(std::size_t i) const { return i < selected.size() && selected[i]; }

  bool multipleSelection() const {
    return (layout.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  }
};

class Dialog {
 public:
  explicit Dialog(DialogTemplate layout);

  const DialogTemplate& layout() const { return layout_; }
  std::vector<DialogItem>& items() {
    lastFound_ = 0;
    return items_;
  }
  const std::vector<DialogItem>& items() const { return items_; }

  // The first item with identifier `id`, or null. NoItemId finds nothing.
  DialogItem* find(std::int16_t id);
  const DialogItem* find(std::int16_t id) const;

  // Operations the host services and a caller's answers share. Each returns
  // false (and changes nothing) when the item does not exist or is of the
  // wrong kind, or the index is out of range.
  bool setText(std::int16_t id, std::string_view text);
  // The item's text; for a combo box the current entry's text.
  std::string text(std::int16_t id) const;
  bool addEntry(std::int16_t id, std::string_view text);
  // Selects list entry `index`; a single-selection list drops its previous
  // selection.
  bool selectEntry(std::int16_t id, int index);
  // Makes the list's selection exactly `indices`.
  bool setSelection(std::int16_t id, const std::vector<int>& indices);
  std::vector<int> selection(std::int16_t id) const;
  // How many entries of list `id` are selected (0 for no such list).
  std::size_t selectionCount(std::int16_t id) const;
  bool setCurrent(std::int16_t id, int index);
  // Checks a radio button, unchecking the other radio buttons of its group
  // (a group runs from an item with WS_GROUP to the next such item), or
  // checks a check box.
  bool check(std::int16_t id);
  bool isChecked(std::int16_t id) const;
  // Shares the entry texts that lists still keep themselves (see
  // EntryList): called when the dialog is shown, once it is filled.
  void shareEntries();

 private:
  DialogTemplate layout_;
  std::vector<DialogItem> items_;
  // Where find() last found an item: a list is filled by one call per
  // entry, each looking up the same item. Only the non-const find() sets
  // it, so reading a dialog from several threads writes nothing.
  std::size_t lastFound_ = 0;
};

// The kind of a control, from its class name and style.
ItemKind itemKindOf(const ControlTemplate& control);

}  // namespace alchemw
