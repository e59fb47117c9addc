// The notices of the order form, as the caller reads them.
#pragma once

namespace form_notices {

// The order checks compare this text character for character, carriage return included. It is
// expected when no listing is selected, even if the payment entries are empty too.
inline constexpr const char* NothingSelected =
    "No listing was selected for purchase.\rClick on an item before clicking OK, or use Cancel to close the listings.";
inline constexpr const char* NothingSelectedCaption = "OOPS!";
// Adjacent literals join with nothing between them, so the blank before each closing quote is
// needed. The limit is inclusive: 50 listings pass, 51 give this notice.
inline constexpr const char* TooMany =
    "The requested item list exceeds current program limitations.\rPlease reselect your order, requesting no more "
    "than 50 items at one time.";
inline constexpr const char* TooManyCaption = "Too Much at Once!";
// Expected when the cheque button is checked and item 110 is empty, even with the card items
// filled.
inline constexpr const char* IdMissing =
    "A cheque or money order individual ID number must be provided with this payment option.\rPlease resubmit your "
    "order, noting the cheque or money order reference.";
inline constexpr const char* IdMissingCaption = "ID Number Missing!";
// Expected when the card button is checked and the number, the holder or the expiry is empty. An
// empty issue number alone doesn't bring it up.
inline constexpr const char* CreditMissing =
    "All pertinent information must be provided with a credit card order.\rPlease resubmit your order, noting the "
    "type, card holder, card number, and expiration date of the credit card to be used.";
inline constexpr const char* CreditMissingCaption = "Credit Information Missing!";
// The limits in this and the next three texts are the read-back sizes less the terminator: 5, 25,
// 10 and 20 give 4, 24, 9 and 19. Change a field's size and its text together.
inline constexpr const char* ChequeIdTooLong =
    "A cheque or money order ID number can have at most 4 characters.\rPlease resubmit your order, noting the cheque "
    "or money order reference in no more than 4 characters.";
inline constexpr const char* ChequeIdTooLongCaption = "ID Number Too Long!";
inline constexpr const char* CardNumberTooLong =
    "A card number can have at most 24 characters.\rPlease resubmit your order, noting the card number in no more "
    "than 24 characters.";
inline constexpr const char* CardNumberTooLongCaption = "Card Number Too Long!";
inline constexpr const char* ExpiryTooLong =
    "An expiration date can have at most 9 characters.\rPlease resubmit your order, noting the expiration date in no "
    "more than 9 characters.";
inline constexpr const char* ExpiryTooLongCaption = "Expiration Date Too Long!";
inline constexpr const char* IssueTooLong =
    "An issue number can have at most 19 characters.\rPlease resubmit your order, noting the issue number in no more "
    "than 19 characters.";
inline constexpr const char* IssueTooLongCaption = "Issue Number Too Long!";
inline constexpr const char* NoBrochure = "There is no product brochure available for these listings.";
inline constexpr const char* NoBrochureCaption = "Sorry!";

}  // namespace form_notices
