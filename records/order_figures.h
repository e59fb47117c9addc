// The order figures and the text blocks that order files and mails share.
#pragma once

#include <string>

namespace quillora {

class Quillora;

// The item lines, one per selected listing.
std::string BuildItemLines(Quillora& instance);
// The five-line total block.
std::string BuildTotalBlock(Quillora& instance);
// The payment block, beginning with an empty line and ending with CR LF.
std::string BuildPaymentBlock(Quillora& instance);

}  // namespace quillora
