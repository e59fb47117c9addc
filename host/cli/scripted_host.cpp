#include "host/cli/scripted_host.h"

#include <cstdio>

#include "host/cli/byte_text.h"
#include "host/cli/screen_text.h"

namespace host {
namespace {

using alchemw::Dialog;
using alchemw::DialogItem;
using alchemw::ItemKind;

std::string quoted(const std::string& bytes) { return "\"" + oneLine(bytes, 60) + "\""; }

std::string indexList(const std::vector<int>& indices) {
  std::string out;
  for (int i : indices) out += (out.empty() ? "" : ", ") + std::to_string(i);
  return out.empty() ? "none" : out;
}

// The dialog's one item of `kind` when `id` is absent, else item `id`.
// Sets `why` and returns null when there is none or no single one.
DialogItem* target(Dialog& dialog, std::optional<std::int16_t> id, ItemKind kind, const char* noun,
                   const char* key, std::string& why) {
  if (id) {
    DialogItem* item = dialog.find(*id);
    if (item == nullptr) {
      why = "there is no item " + std::to_string(*id) + " in " + describeDialog(dialog);
    } else if (item->kind != kind) {
      why = "item " + std::to_string(*id) + " of " + describeDialog(dialog) + " is not a " + noun;
      item = nullptr;
    }
    return item;
  }
  DialogItem* found = nullptr;
  for (DialogItem& item : dialog.items()) {
    if (item.kind != kind) continue;
    if (found != nullptr) {
      why = describeDialog(dialog) + " has more than one " + noun + "; name it, as in \"" + key + "\": {\"" +
            std::to_string(found->layout.id) + "\": ...}";
      return nullptr;
    }
    found = &item;
  }
  if (found == nullptr) why = describeDialog(dialog) + " has no " + noun;
  return found;
}

}  // namespace

ScriptedHost::ScriptedHost(const Scenario& scenario, VisitRecorder& recorder, MessageStore* store, MailSpool* spool)
    : scenario_(scenario), recorder_(recorder), store_(store), spool_(spool) {}

ScriptedHost::~ScriptedHost() { endStep(); }

void ScriptedHost::endStep() {
  std::vector<StoredMessage> messages = std::move(stepMessages_);
  stepMessages_.clear();
  const bool hadActivity = stepActivity_;
  stepActivity_ = false;
  if (!store_ || !store_->inStep()) return;
  const common::Status committed = store_->commitStep();
  if (committed) return;
  // Nothing of the step was kept: its mails wait in the spool instead, and
  // lost activity lines are an error.
  if (hadActivity && storeError_.empty()) storeError_ = committed.message();
  for (const StoredMessage& m : messages) keepElsewhere(m, committed.message());
}

void ScriptedHost::keepElsewhere(const StoredMessage& stored, std::string error) {
  // The mail waits in the spool and is posted on the next start; one line
  // says so (it names who the mail is for, not what it says).
  if (spool_ != nullptr) {
    const common::Status spooled = spool_->append(stored);
    if (spooled) {
      std::fprintf(stderr, "quillora-host visit: %s; the mail to user %d waits in %s\n", error.c_str(),
                   static_cast<int>(stored.toUser), spool_->path().c_str());
      return;
    }
    error += "; " + spooled.message();
  }
  if (storeError_.empty()) storeError_ = error;
}

void ScriptedHost::beginStep() {
  // When the step cannot be begun, each write goes on its own and reports
  // its own failure.
  if (store_ && !store_->inStep()) static_cast<void>(store_->beginStep());
}

std::int32_t ScriptedHost::now() { return scenario_.clock ? *scenario_.clock : alchemw::realHostDateTime(); }

void ScriptedHost::activityLine(std::uint32_t, std::string_view line) {
  recorder_.activityLine(scenario_.node, line);
  if (!store_) return;
  beginStep();
  if (const common::Status s = store_->addActivity(scenario_.node, line); !s) {
    if (storeError_.empty()) storeError_ = s.message();
  } else if (store_->inStep()) {
    stepActivity_ = true;
  }
}

void ScriptedHost::messageSent(std::uint32_t, const alchemw::SentMessage& m) {
  recorder_.messageSent(m);
  if (!store_) return;
  StoredMessage stored = storedMessageOf(m);
  beginStep();
  const common::Status s = store_->addMessage(stored);
  if (s) {
    if (store_->inStep()) stepMessages_.push_back(std::move(stored));
    return;
  }
  keepElsewhere(stored, s.message());
}

bool ScriptedHost::stop(const ScenarioAnswer& a, const alchemw::Screen& screen, const std::string& why) {
  scriptError_ = "answer " + std::to_string(a.number) + " (expect \"" + a.expect + "\"): " + why +
                 "; on screen: " + describeScreen(screen);
  return false;
}

bool ScriptedHost::apply(const ScenarioAnswer& a, Dialog& dialog, std::string& actions) {
  alchemw::Screen screen;
  screen.kind = alchemw::Screen::Kind::Dialog;
  screen.dialog = &dialog;
  auto note = [&actions](const std::string& what) { actions += (actions.empty() ? "" : "; ") + what; };

  for (const auto& [id, text] : a.set) {
    DialogItem* item = dialog.find(id);
    if (item == nullptr) return stop(a, screen, "\"set\" names item " + std::to_string(id) + ", which does not exist");
    if (item->kind == ItemKind::Combo) {
      if (!dialog.setText(id, text))
        return stop(a, screen, "combo box " + std::to_string(id) + " has no entry " + quoted(text));
    } else if (item->kind == ItemKind::Edit) {
      dialog.setText(id, text);
    } else {
      return stop(a, screen, "\"set\" names item " + std::to_string(id) + ", which is not an edit field");
    }
    note("sets " + std::to_string(id) + " = " + quoted(text));
  }
  for (std::int16_t id : a.check) {
    const DialogItem* item = dialog.find(id);
    if (item == nullptr || (item->kind != ItemKind::Radio && item->kind != ItemKind::CheckBox))
      return stop(a, screen, "\"check\" names item " + std::to_string(id) + ", which is no radio button or check box");
    dialog.check(id);
    note("checks " + std::to_string(id));
  }
  for (const auto& [id, indices] : a.select) {
    std::string why;
    DialogItem* list = target(dialog, id, ItemKind::List, "list", "select", why);
    if (list == nullptr) return stop(a, screen, "\"select\": " + why);
    const std::int16_t listId = list->layout.id;
    for (int i : indices)
      if (i >= static_cast<int>(list->entries.size()))
        return stop(a, screen, "\"select\": list " + std::to_string(listId) + " has " +
                                   std::to_string(list->entries.size()) + " entries, so no entry " + std::to_string(i));
    if (!dialog.setSelection(listId, indices))
      return stop(a, screen, "\"select\": list " + std::to_string(listId) + " takes only one selected entry");
    note("selects " + indexList(indices) + " in list " + std::to_string(listId));
  }
  for (const auto& [id, index] : a.combo) {
    std::string why;
    DialogItem* combo = target(dialog, id, ItemKind::Combo, "combo box", "combo", why);
    if (combo == nullptr) return stop(a, screen, "\"combo\": " + why);
    const std::int16_t comboId = combo->layout.id;
    if (!dialog.setCurrent(comboId, index))
      return stop(a, screen, "\"combo\": combo box " + std::to_string(comboId) + " has " +
                                 std::to_string(combo->entries.size()) + " entries, so no entry " + std::to_string(index));
    note("chooses " + std::to_string(index) + " " + quoted(std::string(combo->entries[static_cast<std::size_t>(index)])) +
         " in combo box " + std::to_string(comboId));
  }
  const DialogItem* button = dialog.find(a.press);
  if (button == nullptr || button->kind != ItemKind::Button)
    return stop(a, screen, "\"press\" names " + std::to_string(a.press) + ", which is no button of the dialog");
  note("presses " + std::to_string(a.press) + " (" + buttonLabel(*button) + ")");
  return true;
}

std::optional<std::int16_t> ScriptedHost::answer(std::uint32_t, alchemw::Screen& screen) {
  endStep();
  if (next_ >= scenario_.answers.size()) {
    scriptError_ = (scenario_.answers.empty() ? std::string("the scenario gives no answers")
                                              : "the answers ran out after answer " +
                                                    std::to_string(scenario_.answers.size())) +
                   ", but the visit shows " + describeScreen(screen);
    return std::nullopt;
  }
  const ScenarioAnswer& a = scenario_.answers[next_++];
  CallerAnswer done;
  done.number = a.number;
  done.button = a.press;
  if (a.kind == ScenarioAnswer::Kind::Dialog) {
    if (screen.kind != alchemw::Screen::Kind::Dialog || screen.dialog == nullptr ||
        screen.dialog->layout().id != a.dialogId) {
      stop(a, screen, "that is not what the visit shows");
      return std::nullopt;
    }
    if (!apply(a, *screen.dialog, done.actions)) return std::nullopt;
  } else {
    if (screen.kind != alchemw::Screen::Kind::MessageBox || screen.box == nullptr || screen.box->caption != a.caption) {
      stop(a, screen, "that is not what the visit shows");
      return std::nullopt;
    }
    done.actions = "answers " + std::to_string(a.press);
  }
  recorder_.answered(done);
  return a.press;
}

}  // namespace host
