// The invoice mails: the purchase invoice for the order desk and the copy
// for the caller, and posting one message through the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillora {

class Quillora;

// Builds and posts the "Purchase Invoice". Returns 1.
int sendPurchaseInvoice(Quillora& instance);
// Builds and posts the "cc: Purchase Invoice". Returns 1.
int sendInvoiceCopy(Quillora& instance);
// Hands one finished message to the host: HostBeginMessage,
// HostGetMessageRecord, the record's fields, HostSendMessage.
void postHostMail(Quillora& instance, std::int32_t recipient, std::int32_t sender, const char* subject,
                  std::string_view body);

}  // namespace quillora
