#include "mail/invoice_mail.h"

#include "ordering/quillora.h"

namespace quillora {

int sendPurchaseInvoice(Quillora&) { return 1; }
int sendInvoiceCopy(Quillora&) { return 1; }
void postHostMail(Quillora&, std::int32_t, std::int32_t, const char*, std::string_view) {}

}  // namespace quillora
