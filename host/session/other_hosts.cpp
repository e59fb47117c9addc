#include "host/session/other_hosts.h"

namespace host {

void followOtherHosts(Store& store, const std::string& hostName, OtherHostEvents events) {
  store.watch([&store, hostName, events = std::move(events)](const Store::Change& c) {
    if (c.hostName == hostName) return;
    switch (c.kind) {
      case Store::Change::Kind::Online:
        if (!events.entered) return;
        for (const OnlineUser& u : store.online())
          if (u.entryKey == c.entryKey) {
            events.entered(u);
            return;
          }
        return;
      case Store::Change::Kind::Offline:
        if (events.left) events.left(c.entryKey, c.hostName);
        return;
      case Store::Change::Kind::Activity:
        if (!events.activity || c.id <= 0) return;
        for (const StoredActivity& a : store.activity(c.id - 1, 1))
          if (a.id == c.id) events.activity(a);
        return;
      case Store::Change::Kind::Message:
        if (!events.message) return;
        if (auto m = store.findMessage(c.id)) events.message(*m);
        return;
    }
  });
}

void stopFollowingOtherHosts(Store& store) { store.watch({}); }

}  // namespace host
