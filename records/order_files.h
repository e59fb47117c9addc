// The order files: verbose list, laundry list and CSV file.
#pragma once

namespace quillora {

class Quillora;

// Appends the confirmed order to each enabled order file.
void WriteOrderFiles(Quillora& instance);

}  // namespace quillora
