// Dialogs and message boxes written out as the caller would see them.
#pragma once

#include <string>

#include "host/services/host_application.h"

namespace host {

// One line naming what is on screen, for error messages:
// dialog 100 "Sales Order Form", or box "OOPS!" saying "No listing was...".
std::string describeScreen(const alchemw::Screen& screen);
std::string describeDialog(const alchemw::Dialog& dialog);
std::string describeBox(const alchemw::MessageBox& box);

// The label of a button: its text, or for a text-less button the picture
// that the button control draws for the standard identifiers (1 OK,
// 2 Cancel, 998 Help, ...), else its number.
std::string buttonLabel(const alchemw::DialogItem& item);

// A dialog drawn in text, items in rows from top to bottom and left to
// right: edit fields in brackets, radio buttons as (*) or ( ), lists with
// their entries (tabs expanded as the list font lays them out, 8 columns
// to a tab stop; selected ones marked),
// combo boxes with the current entry marked, buttons in angle brackets.
// A list of more than 100 entries shows its first and last ten and its
// selected ones, and says how many it leaves out, unless `fullLists`.
// Every line starts with `indent`; the text ends with a line break.
std::string renderDialog(const alchemw::Dialog& dialog, const std::string& indent = "  ", bool fullLists = false);

// A message box: its caption, sign and text lines.
std::string renderBox(const alchemw::MessageBox& box, const std::string& indent = "  ");

}  // namespace host
