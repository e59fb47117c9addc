#include "host/session/online_broadcast.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace host {
namespace {

constexpr std::size_t NameOffset = 9;
constexpr std::size_t NameCapacity = 40;  // with its terminator

void appendRecord(std::vector<std::uint8_t>& out, const OnlineUser& u) {
  const std::size_t at = out.size();
  out.resize(at + BroadEnterSize, 0);
  std::uint8_t* r = out.data() + at;
  common::writeUint32(r, u.entryKey);
  common::writeUint32(r + 4, u.userNumber);
  r[8] = static_cast<std::uint8_t>(u.node & 0xFF);
  std::memcpy(r + NameOffset, u.name.data(), std::min(u.name.size(), NameCapacity - 1));
}

}  // namespace

std::vector<std::uint8_t> wholeListMessage(const std::vector<OnlineUser>& online) {
  const std::size_t count = std::min<std::size_t>(online.size(), 0xFFFF);
  std::vector<std::uint8_t> out;
  out.reserve(3 + count * BroadEnterSize);
  out.push_back(BroadcastWholeList);
  out.push_back(static_cast<std::uint8_t>(count & 0xFF));
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  for (std::size_t i = 0; i < count; ++i) appendRecord(out, online[i]);
  return out;
}

std::vector<std::uint8_t> enteredMessage(const OnlineUser& user) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(BroadcastEntered)};
  appendRecord(out, user);
  return out;
}

std::vector<std::uint8_t> leftMessage(std::uint32_t entryKey) {
  std::vector<std::uint8_t> out(5, 0);
  out[0] = BroadcastLeft;
  common::writeUint32(out.data() + 1, entryKey);
  return out;
}

}  // namespace host
