// The host's broadcasts about who is online, as the bytes PLUGBROADCAST
// hands to an instance.
//
// tagAlBroadEnter, one user online (113 bytes, little-endian):
//   bytes 0-3   uint32  entry key (the leave broadcast names it)
//   bytes 4-7   uint32  user number
//   byte  8     uint8   node number (the low byte of this host's 16-bit one)
//   bytes 9-48          the name shown to others, zero-terminated, cut to 39
//   bytes 49-112        zero
//
// The message: byte 0 the kind; kind 1 a uint16 count and that many
// records (every user online), kind 2 one record (a user entered), kind 3
// the uint32 entry key of the user who left.
#pragma once

#include <cstdint>
#include <vector>

#include "host/store/store.h"

namespace host {

constexpr std::size_t BroadEnterSize = 113;
constexpr std::int16_t BroadcastWholeList = 1;
constexpr std::int16_t BroadcastEntered = 2;
constexpr std::int16_t BroadcastLeft = 3;

// Kind 1: at most 65,535 records (the count's width); the oldest first.
std::vector<std::uint8_t> wholeListMessage(const std::vector<OnlineUser>& online);
std::vector<std::uint8_t> enteredMessage(const OnlineUser& user);
std::vector<std::uint8_t> leftMessage(std::uint32_t entryKey);

}  // namespace host
