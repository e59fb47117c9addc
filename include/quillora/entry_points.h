/* The entry points of the plug-in module "QUILLORA".
 *
 * The host drives the plug-in only through these. Each exists under its
 * name with C linkage; the number beside each is its export number in the
 * host's interface. Every entry point that concerns an instance takes the
 * 32-bit host instance handle first; PLUGTYPE creates and binds the
 * instance's object, PLUGDESTROY destroys it, and every other instance
 * entry point finds the object with HostFindInstance and returns the
 * result of one virtual operation of Plugin unchanged (0 when no object is
 * bound to the handle). Nothing throws out of an entry point.
 *
 * Text buffers that the host passes (PLUGTYPE, PLUGDLLVERIFY) are 256
 * bytes; the plug-in writes at most 255 characters and a terminator.
 */
#ifndef QUILLORA_ENTRY_POINTS_H
#define QUILLORA_ENTRY_POINTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLUGIN_EXPORT __attribute__((visibility("default")))

/* 1: library exit; always 1. */
PLUGIN_EXPORT int16_t WEP(int16_t exitKind);
/* 2: library start; keeps the module instance handle for HostOpenDialog;
 * always 1. */
PLUGIN_EXPORT int16_t LIBMAIN(uint16_t moduleInstance, uint16_t dataSegment, uint16_t heapSize,
                              const char* commandLine);
/* 3: creates and binds the instance; returns its plug-in type and puts the
 * type text in `buffer`. */
PLUGIN_EXPORT int16_t PLUGTYPE(uint32_t handle, char* buffer);
/* 4: Process() */
PLUGIN_EXPORT int16_t PLUGPROCESS(uint32_t handle);
/* 5: destroys the instance's object. */
PLUGIN_EXPORT void PLUGDESTROY(uint32_t handle);
/* 6: twelve bytes of arguments, ignored; always 1. */
PLUGIN_EXPORT int16_t PLUGUNIQUE(uint32_t a, uint32_t b, uint32_t c);
/* 7: DialogEvent(a) */
PLUGIN_EXPORT int16_t PLUGDIALOG(uint32_t handle, int16_t a);
/* 8: Button(a) */
PLUGIN_EXPORT int16_t PLUGBUTTON(uint32_t handle, int16_t a);
/* 9: Data(b, a): the two values reach the operation in swapped order. */
PLUGIN_EXPORT int16_t PLUGDATA(uint32_t handle, int16_t a, int32_t b);
/* 10: Mouse(a, b, c) */
PLUGIN_EXPORT int16_t PLUGMOUSE(uint32_t handle, int16_t a, int16_t b, int16_t c);
/* 11: DllSize() */
PLUGIN_EXPORT uint32_t PLUGDLLSIZE(uint32_t handle);
/* 12: NextDll(a, b, c, d) */
PLUGIN_EXPORT int16_t PLUGNEXTDLL(uint32_t handle, int32_t a, int16_t b, int32_t c, int16_t d);
/* 13: DllVerify(selector, clientVersion, company, internalName,
 * fileVersion, fileDescription) */
PLUGIN_EXPORT int16_t PLUGDLLVERIFY(uint32_t handle, uint32_t selector, const void* clientVersion, char* company,
                                    char* internalName, char* fileVersion, char* fileDescription);
/* 14: Command(a, b) */
PLUGIN_EXPORT int16_t PLUGCOMMAND(uint32_t handle, int32_t a, int16_t b);
/* 15: Broadcast(message, b) */
PLUGIN_EXPORT int16_t PLUGBROADCAST(uint32_t handle, const void* message, int16_t b);
/* 16: Activate(a); returns 0 */
PLUGIN_EXPORT int16_t PLUGACTIVATE(uint32_t handle, int16_t a);
/* 17: Paint(a, b, c); returns 0 */
PLUGIN_EXPORT int16_t PLUGPAINT(uint32_t handle, int16_t a, int16_t b, int32_t c);
/* 18: Resize(a, b); returns 0 */
PLUGIN_EXPORT int16_t PLUGRESIZE(uint32_t handle, int16_t a, int16_t b);
/* 19: Receive(a, b, c) */
PLUGIN_EXPORT int16_t PLUGRECEIVE(uint32_t handle, int32_t a, int16_t b, int32_t c);

#ifdef __cplusplus
}
#endif

#endif
