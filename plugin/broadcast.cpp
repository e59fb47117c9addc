// Plugin::Broadcast: keeps onlineUsers in step with the host's broadcasts.
//
// The broadcast message (little-endian, no alignment gaps):
//   byte 0      uint8   kind
//   kind 1: bytes 1-2 uint16 count n, then n tagAlBroadEnter records of
//           113 bytes back to back: every user online
//   kind 2: bytes 1-113 one record: the user who entered
//   kind 3: bytes 1-4 uint32 entry key of the user who left
// Every other kind means nothing here. The records' layout is in
// online_users.h.
#include <cstdint>

#include "platform/debug_output.h"
#include "quillora/host_services.h"
#include "common/little_endian.h"
#include "plugin/plugin.h"

namespace quillora {

using common::readUint16;
using common::readUint32;

namespace {

constexpr std::uint8_t WholeList = 1;
constexpr std::uint8_t UserEntered = 2;
constexpr std::uint8_t UserLeft = 3;

constexpr std::size_t EntryUserNumberOffset = 4;
constexpr std::size_t EntryNodeOffset = 8;

}  // namespace

std::int16_t Plugin::Broadcast(const void* message, std::int16_t) {
  if (message == nullptr) return 1;
  const auto* bytes = static_cast<const std::uint8_t*>(message);
  const std::uint8_t* payload = bytes + 1;

  switch (bytes[0]) {
    case WholeList: {
      // No emptying and no duplicate check: the new entries stand in front
      // of the old ones, the message's last record first.
      const std::uint16_t count = readUint16(payload);
      const std::uint8_t* record = payload + 2;
      for (std::uint16_t i = 0; i < count; ++i, record += BroadEnterSize) onlineUsers.addFront(record);
      break;
    }
    case UserEntered: {
      // The caller's own record is left out. The user number is asked for
      // only when the node numbers agree.
      const bool ownNode = HostGetNodeNumber(hostHandle) == payload[EntryNodeOffset];
      const bool ownCaller =
          ownNode && HostGetUserNumber(hostHandle) == readUint32(payload + EntryUserNumberOffset);
      if (!ownCaller) onlineUsers.addFront(payload);
      break;
    }
    case UserLeft:
      if (onlineUsers.removeFirst(readUint32(payload))) platform::OutputDebugString("qll removing user\r\n");
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace quillora
