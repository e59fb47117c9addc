#include "config/settings.h"

#include "ordering/quillora.h"

namespace quillora {

void loadSettings(Quillora&) {}

}  // namespace quillora
