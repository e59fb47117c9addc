// What the other hosts on a shared store do, as this host must hear it:
// a caller who came online or left there (this host's live instances get
// the enter and leave broadcasts), and the activity lines and mails they
// stored (the operator's views show them).
//
// A store that one host alone uses never tells anything, and this does
// nothing.
#pragma once

#include <functional>
#include <string>

#include "host/store/store.h"

namespace host {

struct OtherHostEvents {
  std::function<void(const OnlineUser&)> entered;
  std::function<void(std::uint32_t entryKey, const std::string& hostName)> left;
  std::function<void(const StoredActivity&)> activity;
  std::function<void(const StoredMessage&)> message;
};

// Watches `store` and calls `events` (on the store's thread) for every
// change another host made, with what the change names read from the
// store. Changes that `hostName` made are this host's own and passed over.
void followOtherHosts(Store& store, const std::string& hostName, OtherHostEvents events);

// Stops following: no call of the events is running or will run after this.
void stopFollowingOtherHosts(Store& store);

}  // namespace host
