// The help text: loading it and the help dialog.
#include "ordering/quillora.h"

namespace quillora {

void Quillora::loadHelpText() {}
void Quillora::showHelp() {}

}  // namespace quillora
