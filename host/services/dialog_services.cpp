// Host services that open, fill, show and read back dialogs, and message
// boxes.
#include <algorithm>

#include "common/fixed_text.h"
#include "host/services/guarded.h"
#include "host/services/instance_state.h"
#include "host/services/module_resources.h"

using namespace alchemw;

namespace {

// Tries the remembered state first and falls back to the lookup of existing ones. Null means there
// is no state or no open dialog; the services below then change nothing or return zero. The
// pointer refers to the dialog inside the state, so it must not be kept past a HostOpenDialog,
// which destroys that dialog.
[[gnu::always_inline]] inline Dialog* openDialog(std::uint32_t handle) {
  InstanceState* s = rememberedState(handle);
  if (s == nullptr) s = existingState(handle);
  return s && s->dialog ? &*s->dialog : nullptr;
}

// Without a registered application the message is dropped.
void problem(std::uint32_t handle, const std::string& what) {
  if (HostApplication* app = hostApplication()) app->hostProblem(handle, what);
}

}  // namespace

extern "C" {

// Needs a successful HostOpenDialog before it; otherwise it reports a problem and leaves what is
// showing unchanged.
void HostShowDialog(uint32_t handle) {
  guardedVoid(Service::HostShowDialog, [&] {
    Trace t(Service::HostShowDialog, handle);
    InstanceState& s = stateOf(handle);
    if (!s.dialog) {
      problem(handle, "HostShowDialog without an open dialog");
      return;
    }
    // The dialog is filled by now, so texts the lists still keep themselves can be shared before
    // the application gets to see it.
    s.dialog->shareEntries();
    s.showing = Screen::Kind::Dialog;
    if (HostApplication* app = hostApplication()) app->dialogShown(handle, *s.dialog);
  });
}

void HostOpenDialog(uint32_t handle, uint32_t templateId, uint16_t moduleInstance) {
  guardedVoid(Service::HostOpenDialog, [&] {
    Trace t(Service::HostOpenDialog, handle);
    t.arg("template", templateId).arg("module", moduleInstance);
    InstanceState& s = stateOf(handle);
    // The old dialog goes before the template is looked up, so a failed lookup leaves none open
    // and later item calls do nothing.
    s.dialog.reset();
    // The screen must not go on naming a dialog that no longer exists. A message box that is
    // showing stays.
    if (s.showing == Screen::Kind::Dialog) s.showing = Screen::Kind::Nothing;
    auto found = findDialogTemplate(moduleInstance, templateId);
    if (!found) {
      problem(handle, "no dialog template " + std::to_string(templateId) + " in module instance " +
                          std::to_string(moduleInstance));
      return;
    }
    // The new dialog is only opened here; HostShowDialog makes it the current screen once the
    // plug-in has filled it.
    s.dialog.emplace(std::move(*found));
  });
}

// A null text counts as empty. For a combo box this selects the entry with that text, and nothing
// changes if there is none.
void HostSetItemText(uint32_t handle, int16_t item, const char* text) {
  guardedVoid(Service::HostSetItemText, [&] {
    Trace t(Service::HostSetItemText, handle);
    t.arg("item", item).text("text", text);
    if (Dialog* d = openDialog(handle)) d->setText(item, text ? text : "");
  });
}

// This can only check: a radio button is unchecked by checking another of its group.
void HostCheckButton(uint32_t handle, int16_t item) {
  guardedVoid(Service::HostCheckButton, [&] {
    Trace t(Service::HostCheckButton, handle);
    t.arg("item", item);
    if (Dialog* d = openDialog(handle)) d->check(item);
  });
}

// addEntry() goes by the item's own kind, so this and HostAddComboString act alike on lists and
// combo boxes.
void HostAddListString(uint32_t handle, int16_t item, const char* text) {
  guardedVoid(Service::HostAddListString, [&] {
    Trace t(Service::HostAddListString, handle);
    t.arg("item", item).text("text", text);
    if (Dialog* d = openDialog(handle)) d->addEntry(item, text ? text : "");
  });
}

void HostAddComboString(uint32_t handle, int16_t item, const char* text) {
  guardedVoid(Service::HostAddComboString, [&] {
    Trace t(Service::HostAddComboString, handle);
    t.arg("item", item).text("text", text);
    if (Dialog* d = openDialog(handle)) d->addEntry(item, text ? text : "");
  });
}

// For a combo box the text is that of the current entry. A missing dialog or item gives an empty
// text, which is still passed to the copy.
int16_t HostGetItemText(uint32_t handle, int16_t item, char* buffer, uint16_t size) {
  return guarded(Service::HostGetItemText, int16_t{0}, [&] {
    Trace t(Service::HostGetItemText, handle);
    t.arg("item", item).arg("size", size);
    const Dialog* d = openDialog(handle);
    const std::string text = d ? d->text(item) : std::string();
    const auto n = static_cast<int16_t>(common::copyBounded(buffer, size, text));
    // The trace shows what the caller's buffer received, so the buffer is read only when it exists
    // and has room.
    t.text("text", size && buffer ? buffer : "");
    return t.result(n);
  });
}

int16_t HostGetItemTextLength(uint32_t handle, int16_t item) {
  return guarded(Service::HostGetItemTextLength, int16_t{0}, [&] {
    Trace t(Service::HostGetItemTextLength, handle);
    t.arg("item", item);
    const Dialog* d = openDialog(handle);
    const std::size_t n = d ? d->text(item).size() : 0;
    // Clamped before narrowing: a length of 40000 is returned as 32767, where a bare cast would
    // give -25536.
    return t.result(static_cast<int16_t>(std::min<std::size_t>(n, 32767)));
  });
}

int16_t HostIsButtonChecked(uint32_t handle, int16_t item) {
  return guarded(Service::HostIsButtonChecked, int16_t{0}, [&] {
    Trace t(Service::HostIsButtonChecked, handle);
    t.arg("item", item);
    const Dialog* d = openDialog(handle);
    return t.result(static_cast<int16_t>(d && d->isChecked(item) ? 1 : 0));
  });
}

// Fills the caller's array in ascending order and returns how many indices were written, not how
// many are selected: with 1, 4 and 7 selected and a capacity of 2, it writes 1 and 4 and returns
// 2. HostGetListSelCount gives the full number.
int16_t HostGetListSelections(uint32_t handle, int16_t item, int16_t* indices, int16_t capacity) {
  return guarded(Service::HostGetListSelections, int16_t{0}, [&] {
    Trace t(Service::HostGetListSelections, handle);
    t.arg("item", item).arg("capacity", capacity);
    const Dialog* d = openDialog(handle);
    const std::vector<int> sel = d ? d->selection(item) : std::vector<int>();
    int16_t n = 0;
    std::string written;
    for (int i : sel) {
      // A null array or a capacity of zero or less stops the loop before the first write. As n
      // stays within capacity, it cannot overflow.
      if (indices == nullptr || n >= capacity) break;
      indices[n++] = static_cast<int16_t>(i);
      // The text list serves the trace alone, so it is not built when tracing is off.
      if (!t.active()) continue;
      if (!written.empty()) written += ',';
      written += std::to_string(i);
    }
    t.text("indices", written.c_str());
    return t.result(n);
  });
}

int16_t HostGetListSelCount(uint32_t handle, int16_t item) {
  return guarded(Service::HostGetListSelCount, int16_t{0}, [&] {
    Trace t(Service::HostGetListSelCount, handle);
    t.arg("item", item);
    const Dialog* d = openDialog(handle);
    const std::size_t n = d ? d->selectionCount(item) : 0;
    return t.result(static_cast<int16_t>(std::min<std::size_t>(n, 32767)));
  });
}

// An index of -1 is out of range here and leaves the selection as it was; it does not clear the
// list.
void HostSetListSelection(uint32_t handle, int16_t item, int16_t index) {
  guardedVoid(Service::HostSetListSelection, [&] {
    Trace t(Service::HostSetListSelection, handle);
    t.arg("item", item).arg("index", index);
    if (Dialog* d = openDialog(handle)) d->selectEntry(item, index);
  });
}

// Unlike the list call above, -1 is valid and leaves the combo box without a current entry.
void HostSetComboSelection(uint32_t handle, int16_t item, int16_t index) {
  guardedVoid(Service::HostSetComboSelection, [&] {
    Trace t(Service::HostSetComboSelection, handle);
    t.arg("item", item).arg("index", index);
    if (Dialog* d = openDialog(handle)) d->setCurrent(item, index);
  });
}

void HostMessageBox(uint32_t handle, const char* text, const char* caption, int16_t style) {
  guardedVoid(Service::HostMessageBox, [&] {
    Trace t(Service::HostMessageBox, handle);
    t.text("text", text).text("caption", caption).arg("style", style);
    InstanceState& s = stateOf(handle);
    // Replaces any earlier box; null texts become empty and the style is stored uninterpreted. The
    // open dialog is left alone, so its items can still be read and changed.
    s.box = MessageBox{text ? text : "", caption ? caption : "", style};
    // The state is complete before the application is told, so it sees the box as the current
    // screen.
    s.showing = Screen::Kind::MessageBox;
    if (HostApplication* app = hostApplication()) app->messageBoxShown(handle, *s.box);
  });
}

}  // extern "C"
