// What the item headers of the plug-in's dialogs share: the buttons whose
// identifiers every dialog uses alike, and the shape of each header's list
// of its items (order_form_items.h, confirmation_items.h,
// help_dialog_items.h, each beside its dialog's template).
#pragma once

#include <cstdint>

namespace quillora {

// One item of a dialog template as the code names it. Each item header
// lists every item it names, so that a test can find each in the module's
// template and the header cannot drift from the template unnoticed.
struct DialogItem {
  const char* name;
  std::int16_t id;
};

// Buttons without text: the button control draws its own picture for
// these identifiers, the same in every dialog that has the button.
constexpr std::int16_t OkButton = 1;
constexpr std::int16_t CancelButton = 2;
constexpr std::int16_t RetryButton = 4;  // dialog 300: back to the order form
constexpr std::int16_t HelpButton = 998;

}  // namespace quillora

// An item header lists its dialog's own items once, as X(name, id); these
// make a constant and a list entry of each.
#define QUILLORA_DIALOG_ITEM_CONSTANT(name, id) constexpr std::int16_t name = id;
#define QUILLORA_DIALOG_ITEM_ENTRY(name, id) DialogItem{#name, name},
