/* The entry points of the plug-in module "QUILLORA".
 *
 * The host drives the plug-in only through these. Each exists under its
 * name with C linkage and has an export number in the host's interface
 * (QUILLORA_ENTRY_POINTS below). Every entry point that concerns an instance takes the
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

/* Library exit; always 1. */
PLUGIN_EXPORT int16_t WEP(int16_t exitKind);
/* Library start; keeps the module instance handle for HostOpenDialog;
 * always 1. */
PLUGIN_EXPORT int16_t LIBMAIN(uint16_t moduleInstance, uint16_t dataSegment, uint16_t heapSize,
                              const char* commandLine);
/* Creates and binds the instance; returns its plug-in type and puts the
 * type text in `buffer`. */
PLUGIN_EXPORT int16_t PLUGTYPE(uint32_t handle, char* buffer);
/* Process() */
PLUGIN_EXPORT int16_t PLUGPROCESS(uint32_t handle);
/* Destroys the instance's object. */
PLUGIN_EXPORT void PLUGDESTROY(uint32_t handle);
/* Twelve bytes of arguments, ignored; always 1. */
PLUGIN_EXPORT int16_t PLUGUNIQUE(uint32_t a, uint32_t b, uint32_t c);
/* DialogEvent(a) */
PLUGIN_EXPORT int16_t PLUGDIALOG(uint32_t handle, int16_t a);
/* Button(a) */
PLUGIN_EXPORT int16_t PLUGBUTTON(uint32_t handle, int16_t a);
/* Data(b, a): the two values reach the operation in swapped order. */
PLUGIN_EXPORT int16_t PLUGDATA(uint32_t handle, int16_t a, int32_t b);
/* Mouse(a, b, c) */
PLUGIN_EXPORT int16_t PLUGMOUSE(uint32_t handle, int16_t a, int16_t b, int16_t c);
/* DllSize() */
PLUGIN_EXPORT uint32_t PLUGDLLSIZE(uint32_t handle);
/* NextDll(a, b, c, d) */
PLUGIN_EXPORT int16_t PLUGNEXTDLL(uint32_t handle, int32_t a, int16_t b, int32_t c, int16_t d);
/* DllVerify(selector, clientVersion, company, internalName,
 * fileVersion, fileDescription) */
PLUGIN_EXPORT int16_t PLUGDLLVERIFY(uint32_t handle, uint32_t selector, const void* clientVersion, char* company,
                                    char* internalName, char* fileVersion, char* fileDescription);
/* Command(a, b) */
PLUGIN_EXPORT int16_t PLUGCOMMAND(uint32_t handle, int32_t a, int16_t b);
/* Broadcast(message, b) */
PLUGIN_EXPORT int16_t PLUGBROADCAST(uint32_t handle, const void* message, int16_t b);
/* Activate(a); returns 0 */
PLUGIN_EXPORT int16_t PLUGACTIVATE(uint32_t handle, int16_t a);
/* Paint(a, b, c); returns 0 */
PLUGIN_EXPORT int16_t PLUGPAINT(uint32_t handle, int16_t a, int16_t b, int32_t c);
/* Resize(a, b); returns 0 */
PLUGIN_EXPORT int16_t PLUGRESIZE(uint32_t handle, int16_t a, int16_t b);
/* Receive(a, b, c) */
PLUGIN_EXPORT int16_t PLUGRECEIVE(uint32_t handle, int32_t a, int16_t b, int32_t c);

/* Every entry point with its export number: X(number, name), in the
 * order of the numbers. */
#define QUILLORA_ENTRY_POINTS(X) \
  X(1, WEP) \
  X(2, LIBMAIN) \
  X(3, PLUGTYPE) \
  X(4, PLUGPROCESS) \
  X(5, PLUGDESTROY) \
  X(6, PLUGUNIQUE) \
  X(7, PLUGDIALOG) \
  X(8, PLUGBUTTON) \
  X(9, PLUGDATA) \
  X(10, PLUGMOUSE) \
  X(11, PLUGDLLSIZE) \
  X(12, PLUGNEXTDLL) \
  X(13, PLUGDLLVERIFY) \
  X(14, PLUGCOMMAND) \
  X(15, PLUGBROADCAST) \
  X(16, PLUGACTIVATE) \
  X(17, PLUGPAINT) \
  X(18, PLUGRESIZE) \
  X(19, PLUGRECEIVE)

#ifdef __cplusplus
}
#endif

#endif
