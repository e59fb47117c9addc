// Host services that write and deliver a message of the BBS mail.
//
// The message record (HostMessageRecordSize bytes, little-endian):
//   offset   4  int32  toUser
//   offset 112  int32  fromUser
//   offset 220  int32  postedTime (host date value)
//   offset 224  int32  reserved, the plug-in writes NoNumber
//   offset 228  uint8  reserved, the plug-in writes 0
//   offset 484  text   subject, at most 40 characters and a terminator
//   offset 525  text   body, at most HostMessageBodyCapacity bytes with its
//                      terminator
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/services/guarded.h"
#include "host/services/instance_state.h"

using namespace alchemw;

namespace {

std::int32_t readInt32(const std::uint8_t* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

// The text at `p`, up to its terminator or `limit` bytes.
std::string readText(const std::uint8_t* p, std::size_t limit) {
  const auto* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, limit));
}

using Record = std::array<std::uint8_t, HostMessageRecordSize>;

// The length of `r` up to its last non-zero byte. Most of a record is the
// body's unused room, so the zeros are skipped a word at a time.
std::size_t usedLength(const Record& r) {
  std::size_t used = r.size();
  for (std::uint64_t word = 0; used >= sizeof word; used -= sizeof word) {
    std::memcpy(&word, r.data() + used - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (used > 0 && r[used - 1] == 0) --used;
  return used;
}

// The record of `s`, made when there is none: cleared, or holding the
// message posted last.
Record& recordOf(InstanceState& s) {
  if (!s.record) {
    s.record = std::make_unique<Record>();
    std::memcpy(s.record->data(), s.postedRecord.data(), std::min(s.postedRecord.size(), s.record->size()));
    std::string().swap(s.postedRecord);
  }
  return *s.record;
}

}  // namespace

extern "C" {

void HostBeginMessage(uint32_t handle, const char* area, int16_t a, int16_t b) {
  guardedVoid(Service::HostBeginMessage, [&] {
    Trace t(Service::HostBeginMessage, handle);
    t.text("area", area).arg("a", a).arg("b", b);
    InstanceState& s = stateOf(handle);
    s.record.reset();
    std::string().swap(s.postedRecord);
    s.messageArea = area ? area : "";
  });
}

uint8_t* HostGetMessageRecord(uint32_t handle) {
  return guarded(Service::HostGetMessageRecord, static_cast<uint8_t*>(nullptr), [&] {
    Trace t(Service::HostGetMessageRecord, handle);
    return recordOf(stateOf(handle)).data();
  });
}

void HostSendMessage(uint32_t handle) {
  guardedVoid(Service::HostSendMessage, [&] {
    Trace t(Service::HostSendMessage, handle);
    InstanceState& s = stateOf(handle);
    const std::uint8_t* r = recordOf(s).data();
    SentMessage m;
    m.area = s.messageArea;
    m.toUser = readInt32(r + HostMessageToUserOffset);
    m.fromUser = readInt32(r + HostMessageFromUserOffset);
    m.postedTime = readInt32(r + HostMessagePostedTimeOffset);
    m.subject = readText(r + HostMessageSubjectOffset, HostMessageBodyOffset - HostMessageSubjectOffset);
    m.body = readText(r + HostMessageBodyOffset, HostMessageBodyCapacity);
    t.text("area", m.area.c_str())
        .arg("to_user", m.toUser)
        .arg("from_user", m.fromUser)
        .arg("posted_time", m.postedTime)
        .text("subject", m.subject.c_str())
        .text("body", m.body.c_str());
    // The posted record is kept short, and the whole one freed.
    s.postedRecord.assign(reinterpret_cast<const char*>(r), usedLength(*s.record));
    s.record.reset();
    if (HostApplication* app = hostApplication()) app->messageSent(handle, m);
  });
}

}  // extern "C"
