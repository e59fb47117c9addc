// Puts the module's resource script, the dialog templates, into the ELF
// section ".rsrc", where the host's resource loader finds it. The section
// ends with a zero byte.
asm(".pushsection .rsrc,\"a\",@progbits\n"
    ".incbin \"" QUILLORA_RESOURCE_SCRIPT "\"\n"
    ".byte 0\n"
    ".popsection\n");
