// The message record: what the plug-in writes at its byte offsets is what
// HostSendMessage delivers.
#include <cstring>

#include <gtest/gtest.h>

#include "quillora/host_services.h"
#include "tests/support/recording_host.h"

namespace {

void putInt32(std::uint8_t* at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

TEST(MessageRecord, DeliversTheFieldsAtTheirOffsets) {
  testing_support::RecordingHost host;
  HostBeginMessage(3, "mail", 4722, 0);
  std::uint8_t* r = HostGetMessageRecord(3);
  ASSERT_NE(r, nullptr);
  putInt32(r + HostMessageToUserOffset, INT32_MIN);
  putInt32(r + HostMessageFromUserOffset, 42);
  putInt32(r + HostMessagePostedTimeOffset, HostEpochMinutes + 300);
  std::memcpy(r + HostMessageSubjectOffset, "Purchase Invoice", 17);
  const char body[] = "line one\r\n\xAF\xAF\ttab";
  std::memcpy(r + HostMessageBodyOffset, body, sizeof body);
  HostSendMessage(3);
  ASSERT_EQ(host.messages.size(), 1u);
  const auto& m = host.messages[0];
  EXPECT_EQ(m.area, "mail");
  EXPECT_EQ(m.toUser, INT32_MIN);
  EXPECT_EQ(m.fromUser, 42);
  EXPECT_EQ(m.postedTime, HostEpochMinutes + 300);
  EXPECT_EQ(m.subject, "Purchase Invoice");
  EXPECT_EQ(m.body, body);
  alchemw::forgetInstance(3);
}

TEST(MessageRecord, UnterminatedTextsStopAtTheirFieldsEnd) {
  testing_support::RecordingHost host;
  HostBeginMessage(4, "mail", 4722, 0);
  std::uint8_t* r = HostGetMessageRecord(4);
  std::memset(r + HostMessageSubjectOffset, 'S', HostMessageRecordSize - HostMessageSubjectOffset);
  HostSendMessage(4);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].subject.size(), std::size_t{HostMessageBodyOffset - HostMessageSubjectOffset});
  EXPECT_EQ(host.messages[0].body.size(), std::size_t{HostMessageBodyCapacity});
  // A new message starts from a cleared record.
  HostBeginMessage(4, "mail", 4722, 0);
  EXPECT_EQ(HostGetMessageRecord(4)[HostMessageSubjectOffset], 0);
  alchemw::forgetInstance(4);
}

// After sending, the record still reads back as it was posted, up to its
// last byte, wherever in the record its last non-zero byte lies.
TEST(MessageRecord, ReadsBackWholeAfterSending) {
  testing_support::RecordingHost host;
  for (const std::size_t last : {std::size_t{0}, std::size_t{5}, std::size_t{HostMessageBodyOffset},
                                 std::size_t{HostMessageRecordSize - 9}, std::size_t{HostMessageRecordSize - 8},
                                 std::size_t{HostMessageRecordSize - 1}}) {
    SCOPED_TRACE(last);
    HostBeginMessage(5, "mail", 4722, 0);
    std::uint8_t* r = HostGetMessageRecord(5);
    r[0] = 0x11;
    r[last] = 0x5A;
    HostSendMessage(5);
    const std::uint8_t* again = HostGetMessageRecord(5);
    ASSERT_NE(again, nullptr);
    for (std::size_t i = 0; i < HostMessageRecordSize; ++i) {
      const std::uint8_t want = i == last ? 0x5A : i == 0 ? 0x11 : 0;
      ASSERT_EQ(again[i], want) << "at " << i;
    }
  }
  alchemw::forgetInstance(5);
}

TEST(CallerServices, UserTextsAreCutToTheBuffer) {
  testing_support::RecordingHost host;
  host.userRecord.firstName = "Bartholomew";
  host.userRecord.number = 77;
  char buffer[5];
  EXPECT_EQ(HostGetUserFirstName(1, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "Bart");
  EXPECT_EQ(HostGetUserNumber(1), 77u);
  host.clock = 123456;
  EXPECT_EQ(HostGetDateTime(), 123456);
  ASSERT_FALSE(host.calls.empty());
  EXPECT_FALSE(host.calls.back().handle.has_value());
}

}  // namespace
