// The numbers of the host's interface, row by row: every host service by
// its number (HostServiceByNumber and the call records), every entry point
// by its export number (the loader's look-ups and the call records).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "host/runner/plugin_module.h"
#include "host/services/service_table.h"
#include "quillora/entry_points.h"
#include "quillora/host_services.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"

namespace {

// Compares two hand-written tables with what the host's look-ups return, so a changed number, name
// or address fails at the row it concerns. The service tests work in both directions: a listed
// number must give its function, and an unlisted 16-bit number must give null. The entry-point
// tests hold their table against the QUILLORA_ENTRY_POINTS list, the host's name and record
// functions, and the symbols dlsym finds in the built module.
struct ServiceRow {
  std::uint16_t number;
  const char* name;
  void* address;
};

// Name and address come from the same token, so a row cannot pair one service's name with
// another's function. The cast is needed because a function pointer does not convert to void* by
// itself.
#define ROW(number, name) \
  ServiceRow { number, #name, reinterpret_cast<void*>(&name) }

// The host services and their numbers, as the host's interface fixes them.
const ServiceRow Services[] = {
    ROW(2, HostShowDialog),          ROW(3, HostOpenDialog),         ROW(6, HostSetItemText),
    ROW(7, HostCheckButton),         ROW(8, HostAddListString),      ROW(9, HostAddComboString),
    ROW(22, HostGetItemText),        ROW(23, HostGetItemTextLength), ROW(24, HostIsButtonChecked),
    ROW(26, HostGetListSelections),  ROW(27, HostGetListSelCount),   ROW(31, HostSetListSelection),
    ROW(34, HostSetComboSelection),  ROW(56, HostGetDateTime),       ROW(123, HostGetUserNumber),
    ROW(154, HostGetUserFirstName),  ROW(155, HostGetUserMiddleName), ROW(156, HostGetUserLastName),
    ROW(162, HostGetUserAddress1),   ROW(163, HostGetUserAddress2),  ROW(164, HostGetUserCity),
    ROW(165, HostGetUserState),      ROW(166, HostGetUserCountry),   ROW(167, HostGetUserPostalCode),
    ROW(168, HostGetUserHomePhone),  ROW(169, HostGetUserWorkPhone), ROW(233, HostGetNodeNumber),
    ROW(234, HostGetCommandLine),    ROW(235, HostSetTitle),         ROW(236, HostAddActivityLine),
    ROW(254, HostMessageBox),        ROW(257, HostBeginMessage),     ROW(259, HostGetMessageRecord),
    ROW(260, HostSendMessage),       ROW(291, HostShowBrochure),     ROW(300, HostReleaseInstance),
    ROW(303, HostFindInstance),      ROW(304, HostBindInstance),
};
#undef ROW

TEST(ServiceTable, EveryRowReachesItsServiceUnderItsNumberAndName) {
  for (const ServiceRow& row : Services) {
    EXPECT_EQ(HostServiceByNumber(row.number), row.address) << row.name;
    EXPECT_STREQ(alchemw::nameOf(static_cast<alchemw::Service>(row.number)), row.name) << row.number;
  }
}

TEST(ServiceTable, NoOtherNumberHasAService) {
  std::set<std::uint16_t> numbers;
  for (const ServiceRow& row : Services) numbers.insert(row.number);
  // The counter is wider than the service number on purpose: a 16-bit one would wrap from 65535 to
  // 0 and the loop would never end.
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    if (numbers.count(static_cast<std::uint16_t>(n)) == 0) {
      // ASSERT stops at the first stray number; EXPECT could print tens of thousands of failures.
      ASSERT_EQ(HostServiceByNumber(static_cast<std::uint16_t>(n)), nullptr) << n;
    }
  }
}

TEST(ServiceTable, CallRecordsCarryTheServicesNameAndNumber) {
  testing_support::RecordingHost host;
  HostGetNodeNumber(5);
  HostGetDateTime();
  // Must be an ASSERT, since the lines below index both records.
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_STREQ(host.calls[0].name, "HostGetNodeNumber");
  EXPECT_EQ(host.calls[0].number, 233);
  EXPECT_STREQ(host.calls[1].name, "HostGetDateTime");
  EXPECT_EQ(host.calls[1].number, 56);
}

// Holds no address, because an entry point is looked up by name in the loaded module.
struct EntryRow {
  std::uint16_t number;
  const char* name;
};

// The entry points and their export numbers.
const EntryRow Entries[] = {
    {1, "WEP"},          {2, "LIBMAIN"},        {3, "PLUGTYPE"},      {4, "PLUGPROCESS"},   {5, "PLUGDESTROY"},
    {6, "PLUGUNIQUE"},   {7, "PLUGDIALOG"},     {8, "PLUGBUTTON"},    {9, "PLUGDATA"},      {10, "PLUGMOUSE"},
    {11, "PLUGDLLSIZE"}, {12, "PLUGNEXTDLL"},   {13, "PLUGDLLVERIFY"}, {14, "PLUGCOMMAND"}, {15, "PLUGBROADCAST"},
    {16, "PLUGACTIVATE"}, {17, "PLUGPAINT"},    {18, "PLUGRESIZE"},   {19, "PLUGRECEIVE"},
};

TEST(EntryPointTable, EveryRowHasItsNumberNameAndExport) {
  std::size_t rows = 0;
// Ignores its arguments and adds one per row, so an entry point added to the list but not to the
// table above makes 20 against 19.
#define COUNT_ROW(number, name) ++rows;
  QUILLORA_ENTRY_POINTS(COUNT_ROW)
#undef COUNT_ROW
  EXPECT_EQ(rows, std::size(Entries));

  // RTLD_NOW binds the module's undefined functions here, so a missing one fails the load and not
  // a later call.
  void* module = ::dlopen(QUILLORA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  for (const EntryRow& row : Entries) {
    const auto e = static_cast<host::EntryPoint>(row.number);
    EXPECT_STREQ(host::nameOf(e), row.name) << row.number;
    const alchemw::ServiceCall record = host::entryCallRecord(e, 9);
    EXPECT_STREQ(record.name, row.name);
    EXPECT_EQ(record.number, row.number);
    EXPECT_NE(::dlsym(module, row.name), nullptr) << row.name;
  }
  ::dlclose(module);
}

TEST(EntryPointTable, TheLoaderResolvesEveryEntryPointOfTheModule) {
  const host::EntryPoints& e = testing_support::quilloraModule().entry();
  // RTLD_NOLOAD gives a handle only if the module is already loaded, so quilloraModule() has to
  // run first. The handle still counts as a reference, which the dlclose below gives back.
  void* module = ::dlopen(QUILLORA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
// Equal addresses show that each member was filled from the export of its own name, which a null
// check would not.
#define SAME_ADDRESS(number, name) EXPECT_EQ(reinterpret_cast<void*>(e.name), ::dlsym(module, #name)) << #name;
  QUILLORA_ENTRY_POINTS(SAME_ADDRESS)
#undef SAME_ADDRESS
  ::dlclose(module);
}

}  // namespace
