// The resources of loaded plug-in modules.
//
// A module carries its resources in an ELF section named ".rsrc" that holds
// one resource script (resource_script.h). The host's loader registers each
// module it loads under the module instance handle it gave the module's
// LIBMAIN; HostOpenDialog then finds templates by that handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/services/dialog_template.h"

namespace alchemw {

// The bytes of section `name` of the ELF file at `path`, or nothing when the
// file cannot be read, is not a little-endian ELF64 file, or has no such
// section. Every offset and size in the file is checked against its length.
std::optional<std::string> readElfSection(const std::string& path, const std::string& name);

struct ModuleResources {
  std::vector<DialogTemplate> dialogs;
  std::string error;  // why the resources could not be read; empty when fine
};

// Reads and parses the ".rsrc" section of the module at `path`.
ModuleResources loadModuleResources(const std::string& path);

// Registers module `path` under `moduleInstance`, reading its resources now.
// Returns the error text of loadModuleResources (empty when fine); the
// module is registered in either case.
std::string registerModule(std::uint16_t moduleInstance, const std::string& path);
void unregisterModule(std::uint16_t moduleInstance);
// Registers templates given directly, for a module that carries them some
// other way (and for tests).
void registerModuleTemplates(std::uint16_t moduleInstance, std::vector<DialogTemplate> dialogs);

// The template `templateId` of module `moduleInstance`, if there is one.
std::optional<DialogTemplate> findDialogTemplate(std::uint16_t moduleInstance, std::uint32_t templateId);

}  // namespace alchemw
