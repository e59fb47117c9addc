#include "records/order_figures.h"

#include "ordering/quillora.h"

namespace quillora {

std::string BuildItemLines(Quillora&) { return {}; }
std::string BuildTotalBlock(Quillora&) { return {}; }
std::string BuildPaymentBlock(Quillora&) { return {}; }

}  // namespace quillora
