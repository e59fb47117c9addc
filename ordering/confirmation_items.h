// The item identifiers of dialog 300, the confirmation
// (ordering/confirmation_dialog.rc).
#pragma once

#include "ordering/dialog_items.h"

// X(name, id) for every item of the confirmation that has an identifier,
// besides the standard buttons.
#define QUILLORA_CONFIRMATION_ITEMS(X)                        \
  X(SummaryItem, 301)        /* purchase and tax sentences */ \
  X(PaymentMethodItem, 302)  /* "Method of payment ..." */    \
  X(PaymentDetailsItem, 303) /* cheque ID or card details */

namespace quillora {

QUILLORA_CONFIRMATION_ITEMS(QUILLORA_DIALOG_ITEM_CONSTANT)

// Every item named above and the buttons OK, Cancel and Retry.
inline constexpr DialogItem ConfirmationItems[] = {
    QUILLORA_CONFIRMATION_ITEMS(QUILLORA_DIALOG_ITEM_ENTRY)
    DialogItem{"OkButton", OkButton},
    DialogItem{"CancelButton", CancelButton},
    DialogItem{"RetryButton", RetryButton},
};

}  // namespace quillora
