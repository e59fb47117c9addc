// The item identifiers of dialog 500, the help dialog
// (ordering/help_dialog.rc).
#pragma once

#include "ordering/dialog_items.h"

// X(name, id) for every item of the help dialog that has an identifier,
// besides its OK button.
#define QUILLORA_HELP_DIALOG_ITEMS(X)                               \
  X(HelpListItem, 501) /* the help text, one line per entry */     \
  X(HelpPicture, 902)  /* a picture button; any button returns */

namespace quillora {

QUILLORA_HELP_DIALOG_ITEMS(QUILLORA_DIALOG_ITEM_CONSTANT)

// Every item named above and the OK button.
inline constexpr DialogItem HelpDialogItems[] = {
    QUILLORA_HELP_DIALOG_ITEMS(QUILLORA_DIALOG_ITEM_ENTRY)
    DialogItem{"OkButton", OkButton},
};

}  // namespace quillora
