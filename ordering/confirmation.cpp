// The confirmation and the steps that complete an order.
#include "ordering/quillora.h"

namespace quillora {

bool Quillora::prepareConfirmation() { return false; }
std::int16_t Quillora::processCompletion() { return 2; }
std::int16_t Quillora::dialogEventCompletion(std::int16_t) {
  state = Finished;
  return 1;
}

}  // namespace quillora
