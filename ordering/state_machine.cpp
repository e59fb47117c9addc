// Quillora::Process and Quillora::DialogEvent: the order state machine.
//
// Each call performs one step for the current state. Process answers 1
// (call again), 0 (a dialog or box is on screen) or 2 (the visit is over);
// DialogEvent answers 1 (call Process next), 0 (a new box is on screen) or
// 3 (the button means nothing here; nothing changed).
//
//   From          Event                          To / result
//   Start         P, catalogue read              OrderForm / 1
//   Start         P, no catalogue name or file   CatalogError / 0 (box)
//   OrderForm     P                              OrderForm / 0 (form)
//   OrderForm     D 1, order valid               Confirmation / 1
//   OrderForm     D 1, order refused             FormNotice / 0 (notice)
//   OrderForm     D 2                            Finished / 1
//   OrderForm     D 199, brochure available      OrderForm / 1
//   OrderForm     D 199, no brochure             FormNotice / 0 (notice)
//   OrderForm     D 998                          Help / 1
//   OrderForm     D other                        OrderForm / 3
//   FormNotice    D any                          OrderForm / 1
//   Help          P                              Help / 0 (help)
//   Help          D any                          returnState / 1
//   CatalogError  D any                          Finished / 1
//   Finished      P                              Finished / 2
//
// Confirmation, Submitted and OrderSent (Process) and Confirmation,
// PaymentAddress and Closing (DialogEvent) complete an order
// (confirmation.cpp). Process in any other state answers 2 and changes
// nothing; DialogEvent in any other state finishes the visit.
#include "config/settings.h"
#include "ordering/order_form_items.h"
#include "ordering/quillora.h"
#include "quillora/host_services.h"

namespace quillora {
std::int16_t Quillora::Process() {
  switch (state) {
    case Start:
      loadSettings(*this);
      // A missing catalogue name or file has been reported, its box is on
      // screen and the state is CatalogError.
      if (!readCatalogHeader()) return 0;
      prefillCallerDetails();
      state = OrderForm;
      return 1;
    case OrderForm:
      // The form is on screen, or (catalogue not reopened) the error box.
      fillOrderForm();
      return 0;
    case Help:
      showHelp();
      return 0;
    case Confirmation:
    case Submitted:
    case OrderSent:
      return processCompletion();
    case FormNotice:
    case Closing:
    case PaymentAddress:
    case CatalogError:
    case Finished:
      return 2;
  }
  return 2;  // a state word outside OrderState
}

std::int16_t Quillora::DialogEvent(std::int16_t buttonId) {
  switch (state) {
    case OrderForm:
      // Whatever the button, the form is read back first, so that the
      // caller's entries survive the next display.
      readOrderForm();
      switch (buttonId) {
        case OkButton:
          if (!checkOrder()) {
            state = FormNotice;
            return 0;
          }
          state = Confirmation;
          return 1;
        case CancelButton:
          state = Finished;
          return 1;
        case BrochureButton:
          if (brochureNumber != NoNumber && brochureNumber != 0) {
            HostShowBrochure(hostHandle, brochureNumber);
            state = OrderForm;
            return 1;
          }
          HostMessageBox(hostHandle, "There is no product brochure available for these listings.", "Sorry!",
                         InformationStyle);
          state = FormNotice;
          return 0;
        case HelpButton:
          loadHelpText();
          returnState = state;
          state = Help;
          return 1;
        default:
          return 3;
      }
    case FormNotice:
      state = OrderForm;
      return 1;
    case Help:
      state = returnState;
      return 1;
    case Confirmation:
    case PaymentAddress:
    case Closing:
      return dialogEventCompletion(buttonId);
    case Start:
    case Submitted:
    case OrderSent:
    case CatalogError:
    case Finished:
      break;
  }
  // No answer is awaited in this state (or the word is outside
  // OrderState): the visit ends.
  state = Finished;
  return 1;
}

}  // namespace quillora
