// Quillora::Process and Quillora::DialogEvent: the order state machine.
#include "ordering/quillora.h"

namespace quillora {

std::int16_t Quillora::Process() { return 2; }

std::int16_t Quillora::DialogEvent(std::int16_t) {
  state = Finished;
  return 1;
}

}  // namespace quillora
