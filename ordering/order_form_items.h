// The item identifiers of dialog 100, the order form
// (ordering/order_form_dialog.rc): the one place the reader, the listing
// layout, the form and the state machine name them.
#pragma once

#include "ordering/dialog_items.h"

// X(name, id) for every item of the form that has an identifier, besides
// the standard buttons.
#define QUILLORA_ORDER_FORM_ITEMS(X)                                     \
  X(CompanyNameItem, 101) /* the company name above the listings */      \
  X(CallerNameItem, 102)                                                 \
  X(Address1Item, 103)                                                   \
  X(Address2Item, 104)                                                   \
  X(CityItem, 105)                                                       \
  X(StateItem, 106)                                                      \
  X(PostalCodeItem, 107)                                                 \
  X(HomePhoneItem, 108)                                                  \
  X(WorkPhoneItem, 109)                                                  \
  X(ChequeNumberItem, 110)                                               \
  X(CardNumberItem, 111)                                                 \
  X(CardHolderItem, 112)                                                 \
  X(CardExpiryItem, 113)                                                 \
  X(CardIssueItem, 114)                                                  \
  X(ChequeRadio, 115)                                                    \
  X(CardRadio, 116)                                                      \
  X(ListingsList, 118) /* one line per listing */                        \
  X(CardTypeItem, 119)                                                   \
  X(BrochureButton, 199) /* shows the catalogue's brochure */            \
  X(OrderFormPicture, 903) /* a picture button without an action */

namespace quillora {

QUILLORA_ORDER_FORM_ITEMS(QUILLORA_DIALOG_ITEM_CONSTANT)

// Every item named above and the standard buttons of the form.
inline constexpr DialogItem OrderFormItems[] = {
    QUILLORA_ORDER_FORM_ITEMS(QUILLORA_DIALOG_ITEM_ENTRY)
    DialogItem{"OkButton", OkButton},
    DialogItem{"CancelButton", CancelButton},
    DialogItem{"HelpButton", HelpButton},
};

}  // namespace quillora
