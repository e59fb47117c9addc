// The listing line layout of the order form's list.
#include "ordering/quillora.h"

namespace quillora {

std::int16_t Quillora::textWidth(const char*) { return 0; }
void Quillora::addListingLine() {}

}  // namespace quillora
