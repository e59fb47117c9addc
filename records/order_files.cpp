#include "records/order_files.h"

#include "ordering/quillora.h"

namespace quillora {

void WriteOrderFiles(Quillora&) {}

}  // namespace quillora
