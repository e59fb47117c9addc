// Runs a whole visit of the real plug-in module in the sample shop, with
// every answer of the caller taken from the input: for a dialog, a few
// changes (an edit field's text, a list entry toggled, a combo entry, a
// radio button) and then a button, one of the dialog's own or any number;
// for a message box any button. The caller leaves when the input runs out,
// or after 64 answers. Checks what must hold for any caller: the plug-in
// never misbehaves towards the host (the visit ends as finished or with
// the caller gone, never with a problem), and every order file holds whole
// records only (each ends with CR LF).
// Shared by the fuzz target and the seed replay test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/runner/instance_driver.h"
#include "host/runner/plugin_module.h"
#include "host/services/host_application.h"
#include "platform/platform_settings.h"
#include "quillora/host_services.h"

namespace visit_exercise {

// The caller, who answers from the input.
class FuzzedCaller : public alchemw::HostApplication {
 public:
  FuzzedCaller(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  alchemw::UserRecord user(std::uint32_t) override {
    alchemw::UserRecord u;
    u.number = 7;
    u.firstName = "Marguerite";
    u.lastName = "Doucet";
    u.address1 = "12 Chebucto Road";
    u.city = "Halifax";
    u.state = "NS";
    u.country = "Canada";
    u.postalCode = "B3L 1J4";
    u.homePhone = "902-555-0142";
    return u;
  }
  std::uint16_t nodeNumber(std::uint32_t) override { return 3; }
  std::string commandLine(std::uint32_t) override { return "CATALOG"; }
  std::int32_t now() override { return HostEpochMinutes + 28000000; }

  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen& screen) override {
    if (at_ >= size_ || ++answers_ > 64) return std::nullopt;
    if (screen.kind != alchemw::Screen::Kind::Dialog || screen.dialog == nullptr)
      return static_cast<std::int16_t>(next());
    alchemw::Dialog& dialog = *screen.dialog;
    auto& items = dialog.items();
    if (items.empty()) return static_cast<std::int16_t>(next());
    for (int changes = next() % 6; changes > 0; --changes) change(dialog, items[next() % items.size()]);
    std::vector<std::int16_t> buttons;
    for (const alchemw::DialogItem& item : items)
      if (item.kind == alchemw::ItemKind::Button) buttons.push_back(item.layout.id);
    const std::uint8_t pick = next();
    if (buttons.empty() || pick >= 240) return static_cast<std::int16_t>(next() | next() << 8);
    return buttons[pick % buttons.size()];
  }

 private:
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

  void change(alchemw::Dialog& dialog, const alchemw::DialogItem& item) {
    const std::int16_t id = item.layout.id;
    switch (item.kind) {
      case alchemw::ItemKind::Edit: {
        std::string text;
        for (int n = next() % 24; n > 0 && at_ < size_; --n) text.push_back(static_cast<char>(next()));
        dialog.setText(id, text);
        break;
      }
      case alchemw::ItemKind::List:
        if (item.entryCount() > 0) {
          const int index = (next() | next() << 8) % static_cast<int>(item.entryCount());
          std::vector<int> chosen = dialog.selection(id);
          auto found = std::find(chosen.begin(), chosen.end(), index);
          if (found == chosen.end()) chosen.push_back(index); else chosen.erase(found);
          dialog.setSelection(id, chosen);
        }
        break;
      case alchemw::ItemKind::Combo:
        if (item.entryCount() > 0) dialog.setCurrent(id, next() % static_cast<int>(item.entryCount()));
        break;
      case alchemw::ItemKind::Radio:
      case alchemw::ItemKind::CheckBox:
        dialog.check(id);
        break;
      default:
        break;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int answers_ = 0;
};

// A copy of the sample shop in `folder` (its settings and its shop/ folder),
// as drive c: and the Windows directory, for as long as it lives.
class VisitShop {
 public:
  VisitShop(const std::string& sampleShop, std::string folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ + "/shop");
    fs::copy_file(sampleShop + "/QUILLORA.INI", folder_ + "/QUILLORA.INI", fs::copy_options::overwrite_existing);
    for (const char* name : {"CATALOG.DBF", "QLHELP.TXT"})
      fs::copy_file(sampleShop + "/shop/" + name, folder_ + "/shop/" + name, fs::copy_options::overwrite_existing);
    platform::setWindowsDirectory(folder_);
    platform::mapDrive('c', folder_);
  }
  ~VisitShop() { platform::resetConfiguration(); }
  VisitShop(const VisitShop&) = delete;
  VisitShop& operator=(const VisitShop&) = delete;

  // The order files a visit wrote, by name.
  std::vector<std::string> orderFiles() const {
    std::vector<std::string> files;
    for (const char* name : {"CATALOG.VRB", "CATALOG.LND", "ORDERS.CSV"})
      if (std::filesystem::exists(folder_ + "/shop/" + name)) files.push_back(folder_ + "/shop/" + name);
    return files;
  }
  void removeOrderFiles() const {
    for (const std::string& f : orderFiles()) std::filesystem::remove(f);
  }

 private:
  std::string folder_;
};

inline std::string exercise(const host::PluginModule& module, VisitShop& shop, const std::uint8_t* data,
                            std::size_t size) {
  static std::uint32_t handle = 500;
  shop.removeOrderFiles();
  FuzzedCaller caller(data, size);
  const host::VisitResult result = [&] {
    alchemw::HostApplicationScope installed(&caller);
    return host::InstanceDriver(module, ++handle, caller, 1000).run();
  }();
  if (result.end == host::VisitResult::End::Problem) return "the visit ended with a problem: " + result.problem;
  for (const std::string& file : shop.orderFiles()) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0))
      return "order file " + file + " ends inside a record";
  }
  return "";
}

}  // namespace visit_exercise
