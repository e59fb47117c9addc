// The order form: prefill, fill, read back, checks.
#include "ordering/quillora.h"

namespace quillora {

void Quillora::prefillCallerDetails() {}
bool Quillora::fillOrderForm() { return false; }
void Quillora::readOrderForm() {}
bool Quillora::checkOrder() { return false; }

}  // namespace quillora
