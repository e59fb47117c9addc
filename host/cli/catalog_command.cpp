// quillora-host catalog: import, export and check catalogue tables.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/cli/catalog_check.h"
#include "host/cli/catalog_tools.h"
#include "host/cli/commands.h"

namespace host {

// The default of 10 preview lines and the encoding names are repeated here by hand from
// catalogCommand; change them in both places.
const char* const CatalogUsage =
    "Usage: quillora-host catalog import PRODUCTS.csv CATALOG.dbf [--widths W1,W2,...]\n"
    "                                    [--encoding utf-8|cp1252]\n"
    "       quillora-host catalog export CATALOG.dbf [--encoding utf-8|cp1252]\n"
    "       quillora-host catalog check CATALOG.dbf [--preview N]\n"
    "\n"
    "Builds and inspects the dBASE III catalogue tables that the plug-in lists.\n"
    "\n"
    "  import  builds CATALOG.dbf from a CSV file: a heading row of field names,\n"
    "          then the company row (company name, anything, brochure number),\n"
    "          then one row per listing (description, second column, price).\n"
    "          A heading may give a field's width as NAME:WIDTH; --widths gives\n"
    "          widths by column (0 keeps the heading's or the data's); otherwise\n"
    "          each field is as wide as its longest value. Every field is\n"
    "          stored as character data, in code page 1252 (the plug-in's): the\n"
    "          CSV is read as UTF-8 (--encoding cp1252 for a file already in the\n"
    "          code page), and a character the code page lacks is refused with\n"
    "          its line and column. A listing's price must be a plain number\n"
    "          (digits and a decimal point): \"1,299.00\" or \"$12\" is refused\n"
    "          with its line, since the plug-in would add 1 or 0. The table is written whole to a\n"
    "          temporary file and renamed over CATALOG.dbf, so a row that\n"
    "          cannot be stored (reported with its line) leaves nothing behind.\n"
    "  export  writes the table as CSV to standard output (UTF-8, or code page\n"
    "          1252 with --encoding cp1252), with a NAME:WIDTH\n"
    "          heading, so that importing the output again gives the same table.\n"
    "  check   shows what the plug-in will read: the record count and length\n"
    "          (with the warning for 77 bytes or more), the first three fields,\n"
    "          the company record, listings beyond the list's 32,767, deleted\n"
    "          records, each listing whose price is not a plain number (with\n"
    "          what it adds to a total), and a preview of the first N listing\n"
    "          lines (default 10).\n"
    "          Exit status 1 when the plug-in cannot list the table.\n"
    "\n"
    "Exit status: 0 done, 1 the work failed, 2 wrong use, a CSV file that cannot\n"
    "become a table, or a missing or unusable file.\n";

namespace {

// Returns the exit status for wrong use, so a caller can report and leave in one statement. The
// message goes to standard error because export writes its CSV to standard output.
int usageError(const std::string& what) {
  std::fprintf(stderr, "quillora-host catalog: %s\n(see quillora-host catalog --help)\n", what.c_str());
  return 2;
}

// Looks at every argument, so help is given after any command word, and even where --help stands
// in the place of an option's value.
bool wantsHelp(const Arguments& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// Splits the positional arguments from the options that take a value.
bool splitArguments(const Arguments& args, std::size_t from, const std::string& valueOption,
                    std::vector<std::string>& positional, std::string& value, bool& haveValue, std::string& problem) {
  // Callers pass 1 as from to skip the command word. With an empty valueOption no option is
  // accepted, and any longer word starting with "-" is an error.
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!valueOption.empty() && a == valueOption) {
      if (i + 1 >= args.size()) {
        problem = valueOption + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, even with a leading "-". When the option is
      // repeated, the last value wins.
      value = args[++i];
      haveValue = true;
    } else if (!valueOption.empty() && a.rfind(valueOption + "=", 0) == 0) {
      // "--widths=" alone gives an empty value with haveValue set; the number checks in the
      // callers refuse it.
      value = a.substr(valueOption.size() + 1);
      haveValue = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here and counts as a positional argument. A file whose name starts
      // with "-" has to be given as ./-name.
      problem = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  return true;
}

// Appends one width per comma-separated part. On failure widths keeps the parts read so far, so
// the caller must not use it.
bool parseWidths(const std::string& text, std::vector<int>& widths) {
  std::size_t start = 0;
  // The bound is <= so that a trailing comma is noticed: for "30," start becomes 3, the text's
  // size, and one more round finds an empty part and refuses it.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // An empty part needs its own test, because strtol would return 0 with end at the terminator.
    // A number too large for long comes back as the largest long and fails the upper bound.
    if (part.empty() || *end != '\0' || v < 0 || v > 254) return false;
    widths.push_back(static_cast<int>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

// Picks the work by the first argument and returns the process's exit status: 2 for wrong use,
// otherwise whatever the resulting status maps to.
int catalogCommand(const Arguments& args) {
  if (args.empty()) return usageError("which: import, export or check?");
  if (wantsHelp(args)) {
    std::fputs(CatalogUsage, stdout);
    return 0;
  }
  // The command word must come first. With "--encoding cp1252 import" the option itself is taken
  // as the command, and the loop below refuses it.
  const std::string& what = args[0];
  // --encoding, for import and export, is taken out first.
  CsvEncoding encoding = CsvEncoding::Utf8;
  // Keeps the command word in front, so splitting from index 1 works on rest just as on args.
  Arguments rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--encoding" && i + 1 < args.size()) {
      value = args[++i];
    } else if (args[i].rfind("--encoding=", 0) == 0) {
      // 11 is the length of "--encoding=".
      value = args[i].substr(11);
    } else if (args[i] == "--encoding") {
      // Reached only when --encoding is the last argument and so has no value after it.
      return usageError("--encoding needs utf-8 or cp1252");
    } else {
      rest.push_back(args[i]);
      continue;
    }
    // Tested inside the loop, so that the option is refused for check even when its value is a
    // valid one.
    if (what != "import" && what != "export") return usageError("--encoding is for import and export");
    if (value == "utf-8" || value == "utf8" || value == "UTF-8")
      encoding = CsvEncoding::Utf8;
    else if (value == "cp1252" || value == "windows-1252")
      encoding = CsvEncoding::Cp1252;
    else
      return usageError("--encoding is utf-8 or cp1252, not '" + value + "'");
  }
  std::vector<std::string> positional;
  std::string value, problem, notes;
  bool haveValue = false;

  if (what == "import") {
    if (!splitArguments(rest, 1, "--widths", positional, value, haveValue, problem)) return usageError(problem);
    if (positional.size() != 2) return usageError("import takes PRODUCTS.csv and CATALOG.dbf");
    ImportOptions options;
    options.encoding = encoding;
    if (haveValue && !parseWidths(value, options.widths))
      return usageError("--widths takes numbers from 0 to 254 separated by commas, e.g. 30,10,8");
    const common::Status s = importCatalog(positional[0], positional[1], options, notes);
    // The notes are printed whether or not the import succeeded, and ahead of the error message.
    std::fputs(notes.c_str(), stderr);
    if (!s) std::fprintf(stderr, "quillora-host catalog import: %s\n", s.message().c_str());
    return common::exitCodeOf(s);
  }
  if (what == "export") {
    if (!splitArguments(rest, 1, "", positional, value, haveValue, problem)) return usageError(problem);
    if (positional.size() != 1) return usageError("export takes one CATALOG.dbf");
    const common::Status s = exportCatalog(positional[0], std::cout, notes, encoding);
    // Flushed before the notes are written, so that on a shared terminal they follow the table
    // instead of landing inside it.
    std::cout.flush();
    std::fputs(notes.c_str(), stderr);
    if (!s) std::fprintf(stderr, "quillora-host catalog export: %s\n", s.message().c_str());
    return common::exitCodeOf(s);
  }
  if (what == "check") {
    // args serves as well as rest here, since any --encoding has already been refused for this
    // command.
    if (!splitArguments(args, 1, "--preview", positional, value, haveValue, problem)) return usageError(problem);
    if (positional.size() != 1) return usageError("check takes one CATALOG.dbf");
    int preview = 10;
    if (haveValue) {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      // The bounds are checked on the long, before the cast to int. Text after the number, as in
      // "10x", leaves end short of the terminator and is refused.
      if (value.empty() || *end != '\0' || v < 0 || v > 32767)
        return usageError("--preview takes a number of lines from 0 to 32767");
      preview = static_cast<int>(v);
    }
    CatalogReport report;
    // Covers a file that cannot be read as a table at all; a readable table that the plug-in
    // cannot list goes on to the report.
    if (const common::Status s = analyzeCatalog(positional[0], preview, report); !s) {
      std::fprintf(stderr, "quillora-host catalog check: %s\n", s.message().c_str());
      return common::exitCodeOf(s);
    }
    printCatalogReport(report, std::cout);
    std::cout.flush();
    // The report is printed in full before an unusable table is turned into a failing exit status.
    return common::exitCodeOf(report.usable ? common::Status::Kind::Ok : common::Status::Kind::Failed);
  }
  return usageError("unknown catalog command '" + what + "'");
}

}  // namespace host
