/* The host services of ALCHEMW, as the plug-in calls them.
 *
 * Conventions:
 * - Every service but HostGetDateTime takes the 32-bit host instance handle
 *   first. Widths are those of the original 16-bit host: items, indices,
 *   sizes and styles are 16-bit, user numbers and dates 32-bit.
 * - Texts are zero-terminated 8-bit strings in code page 1252.
 * - A service that fills a buffer writes at most size - 1 characters and a
 *   terminating zero; a size of 0 writes nothing.
 * - Services for a handle the host does not know do nothing and return 0
 *   (or the empty text / null).
 * - Nothing throws out of these functions.
 *
 * Each service is also reachable by its number through HostServiceByNumber;
 * the numbers are part of the host's interface and never change.
 */
#ifndef QUILLORA_HOST_SERVICES_H
#define QUILLORA_HOST_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_API __attribute__((visibility("default")))

/* No. 2: puts the dialog just opened and filled on the caller's screen. */
HOST_API void HostShowDialog(uint32_t handle);
/* No. 3: opens dialog template `templateId` (an integer resource number)
 * from the resources of the module whose instance handle is
 * `moduleInstance`, for filling. Replaces any dialog the instance had. */
HOST_API void HostOpenDialog(uint32_t handle, uint32_t templateId, uint16_t moduleInstance);
/* No. 6 */
HOST_API void HostSetItemText(uint32_t handle, int16_t item, const char* text);
/* No. 7: checks radio button `item` and unchecks the others of its group. */
HOST_API void HostCheckButton(uint32_t handle, int16_t item);
/* No. 8: appends `text` to list box `item`. */
HOST_API void HostAddListString(uint32_t handle, int16_t item, const char* text);
/* No. 9: appends `text` to combo box `item`. */
HOST_API void HostAddComboString(uint32_t handle, int16_t item, const char* text);
/* No. 22: the item's text (for a combo box its current entry) into
 * `buffer`; returns the number of characters written. */
HOST_API int16_t HostGetItemText(uint32_t handle, int16_t item, char* buffer, uint16_t size);
/* No. 23: length of the item's text; 0 when empty. */
HOST_API int16_t HostGetItemTextLength(uint32_t handle, int16_t item);
/* No. 24: non-zero when radio button or check box `item` is checked. */
HOST_API int16_t HostIsButtonChecked(uint32_t handle, int16_t item);
/* No. 26: the indices of the selected entries of list `item`, ascending,
 * at most `capacity` of them; returns the number written. */
HOST_API int16_t HostGetListSelections(uint32_t handle, int16_t item, int16_t* indices, int16_t capacity);
/* No. 27: the number of selected entries of list `item`. */
HOST_API int16_t HostGetListSelCount(uint32_t handle, int16_t item);
/* No. 31: selects entry `index` of list `item` (in a multiple-selection
 * list, in addition to those already selected). */
HOST_API void HostSetListSelection(uint32_t handle, int16_t item, int16_t index);
/* No. 34: makes entry `index` of combo box `item` the current one. */
HOST_API void HostSetComboSelection(uint32_t handle, int16_t item, int16_t index);
/* No. 56: now, as a host date value: minutes since the host's epoch. */
HOST_API int32_t HostGetDateTime(void);
/* No. 123 */
HOST_API uint32_t HostGetUserNumber(uint32_t handle);
/* Nos. 154-156: the caller's names; 154 and 156 return `buffer`. */
HOST_API char* HostGetUserFirstName(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserMiddleName(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserLastName(uint32_t handle, char* buffer, uint16_t size);
/* Nos. 162-169: the rest of the caller's user record. Each returns `buffer`. */
HOST_API char* HostGetUserAddress1(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserAddress2(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserCity(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserState(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserCountry(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserPostalCode(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserHomePhone(uint32_t handle, char* buffer, uint16_t size);
HOST_API char* HostGetUserWorkPhone(uint32_t handle, char* buffer, uint16_t size);
/* No. 233 */
HOST_API uint16_t HostGetNodeNumber(uint32_t handle);
/* No. 234: the plug-in's command-line argument. */
HOST_API void HostGetCommandLine(uint32_t handle, char* buffer, uint16_t size);
/* No. 235 */
HOST_API void HostSetTitle(uint32_t handle, const char* text);
/* No. 236: one line of the host's activity display. */
HOST_API void HostAddActivityLine(uint32_t handle, const char* text);
/* No. 254: puts a message box on the caller's screen; the caller's answer
 * comes back as PLUGDIALOG. */
HOST_API void HostMessageBox(uint32_t handle, const char* text, const char* caption, int16_t style);
/* No. 257: starts a message in area `area`; clears the message record. */
HOST_API void HostBeginMessage(uint32_t handle, const char* area, int16_t a, int16_t b);
/* No. 259: the message record of the message being written (see
 * HostMessageRecordSize): HostMessageRecordSize bytes that stay valid until
 * HostSendMessage posts them, the next HostBeginMessage or the instance is
 * forgotten. HostBeginMessage clears it; asked for after posting, it holds
 * the message posted. */
HOST_API uint8_t* HostGetMessageRecord(uint32_t handle);
/* No. 260: delivers the message record. */
HOST_API void HostSendMessage(uint32_t handle);
/* No. 291 */
HOST_API void HostShowBrochure(uint32_t handle, int32_t number);
/* No. 300 */
HOST_API void HostReleaseInstance(uint32_t handle);
/* No. 303: the object bound to `handle`, or null. */
HOST_API void* HostFindInstance(uint32_t handle);
/* No. 304: binds `object` to `handle` (null unbinds). */
HOST_API void HostBindInstance(uint32_t handle, void* object);

/* The address of service number `number`, or null when the host has no
 * service of that number. The caller casts it to the service's type. */
HOST_API void* HostServiceByNumber(uint16_t number);

/* The host's message record: 525 bytes of header fields, then the body. */
enum {
  HostMessageToUserOffset = 4,      /* int32: recipient's user number */
  HostMessageFromUserOffset = 112,  /* int32: sender's user number */
  HostMessagePostedTimeOffset = 220,/* int32: host date value */
  HostMessageReserved224Offset = 224,/* int32: NoNumber */
  HostMessageReserved228Offset = 228,/* uint8: 0 */
  HostMessageSubjectOffset = 484,   /* text, at most 40 characters */
  HostMessageBodyOffset = 525,      /* text */
  HostMessageBodyCapacity = 16384,  /* bytes of body, terminator included */
  HostMessageRecordSize = 525 + 16384
};

#ifdef __cplusplus
}
#endif

#endif
