// The catalogue reader: header, records and fields, prices.
#include "ordering/quillora.h"

namespace quillora {

bool Quillora::readCatalogHeader() { return false; }
bool Quillora::openCatalog() { return false; }
void Quillora::closeCatalog() {}
void Quillora::reportCatalogOpenFailure() {}
bool Quillora::readRecordFields(char*, std::size_t, char*, std::size_t, char*, std::size_t) { return false; }
bool Quillora::listCatalogForForm() { return false; }
bool Quillora::readPrice(std::int16_t) { return false; }

}  // namespace quillora
