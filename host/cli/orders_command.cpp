// quillora-host orders: the shop's CSV order file, exported.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/cli/commands.h"
#include "host/cli/orders_export.h"
#include "host/cli/shop_settings.h"
#include "host/cli/shop_source.h"
#include "host/store/store.h"

namespace host {

const char* const OrdersUsage =
    "Usage: quillora-host orders export [--format csv|json] [--bom]\n"
    "                                   [--full-card-numbers] [--file ORDERS.CSV] [WHERE]\n"
    "\n"
    "Writes the shop's CSV order file to standard output, one row per order\n"
    "after a header row, so that a spreadsheet adds the totals: dates in ISO\n"
    "8601 local time (1996-03-05T14:05), amounts as plain numbers without the\n"
    "currency symbol, texts in UTF-8, and card numbers masked to their last four\n"
    "digits.\n"
    "\n"
    "  --format csv|json    CSV (the default, CR LF line ends) or a JSON array\n"
    "  --bom                begin the CSV with a UTF-8 byte-order mark (for\n"
    "                       spreadsheets that otherwise take it as code page 1252)\n"
    "  --full-card-numbers  the whole card numbers, as the order file holds them\n"
    "  --file ORDERS.CSV    read this order file instead of the shop's\n"
    "  --all-hosts          read the copies of the order file's records that every\n"
    "                       host of the store keeps (the --config or --database\n"
    "                       store, SQLite or PostgreSQL), in the order stored,\n"
    "                       instead of this machine's order file (their card\n"
    "                       numbers are masked: the whole ones stay in each\n"
    "                       host's own order file)\n"
    "\n"
    "The order file is the one QUILLORA.INI names (CSVOutputFile in ProgDir).\n";

namespace {

int wrongUse(const std::string& what) {
  std::fprintf(stderr, "quillora-host orders: %s (see quillora-host orders --help)\n", what.c_str());
  return 2;
}
int failed(int status, const std::string& what) {
  std::fprintf(stderr, "quillora-host orders: %s\n", what.c_str());
  return status;
}

}  // namespace

int ordersCommand(const Arguments& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(OrdersUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(ShopSourceUsage, stdout);
      return 0;
    }
  if (args.empty() || args[0] != "export")
    return wrongUse(args.empty() ? "which command? export" : "unknown command '" + args[0] + "'");

  ShopSource source;
  Arguments rest;
  std::string problem;
  if (!parseShopSource(Arguments(args.begin() + 1, args.end()), source, rest, problem)) return wrongUse(problem);
  ExportOptions options;
  std::string file;
  bool allHosts = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--format" || a == "--file") {
      if (i + 1 >= rest.size()) return wrongUse(a + " needs a value");
      const std::string& v = rest[++i];
      if (a == "--file") {
        file = v;
      } else if (v == "csv") {
        options.format = ExportOptions::Format::Csv;
      } else if (v == "json") {
        options.format = ExportOptions::Format::Json;
      } else {
        return wrongUse("--format is csv or json, not '" + v + "'");
      }
    } else if (a == "--bom") {
      options.byteOrderMark = true;
    } else if (a == "--full-card-numbers") {
      options.fullCardNumbers = true;
    } else if (a == "--all-hosts") {
      allHosts = true;
    } else {
      return wrongUse("unexpected argument '" + a + "'");
    }
  }
  if (options.byteOrderMark && options.format == ExportOptions::Format::Json)
    return wrongUse("--bom is for CSV; JSON is UTF-8 without one");

  if (file.empty()) {
    applyShopSource(source);
    const ShopSettings settings = readShopSettings();
    const std::string where = settings.settingsFile.empty() ? "no QUILLORA.INI in " + settings.windowsDir
                                                            : settings.settingsFile;
    const std::string& name = settings.value("OUTPUT", "CSVOutputFile");
    if (name.empty()) return failed(2, "the shop writes no CSV order file (" + where + " gives no CSVOutputFile)");
    if (!settings.switchOn("UseCSV"))
      return failed(2, "the shop writes no CSV order file (UseCSV is off in " + where + ")");
    file = linuxPath(settings.inProgDir(name));
  }

  std::ostringstream bytes;
  if (allHosts) {
    if (source.database.empty()) return wrongUse("--all-hosts reads the store: name it with --config or --database");
    common::Status status;
    std::unique_ptr<Store> store = openStore(source.database, status);
    if (!store) return failed(common::exitCodeOf(status), status.message());
    // Each host's copies of its own order file of that name, wherever that
    // host keeps the file.
    auto baseName = [](std::string path) {
      path = path.substr(path.find_last_of('/') + 1);
      for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return path;
    };
    const std::string wanted = baseName(file);
    std::size_t records = 0;
    for (const StoredOrderRecord& r : store->orderRecords())
      if (baseName(r.fileName) == wanted) {
        bytes << r.bytes;
        ++records;
      }
    if (const common::Status up = store->available(); records == 0 && !up) return failed(common::exitCodeOf(up), up.message());
    file = "the " + wanted + " records of " + store->describe();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return failed(2, "cannot read the order file " + file + " (no order has been placed yet?)");
    bytes << in.rdbuf();
  }

  std::vector<std::string> problems;
  const std::vector<ExportedOrder> orders = readOrderFile(bytes.str(), options, problems);
  writeOrders(orders, options, std::cout);
  std::cout.flush();
  for (const std::string& p : problems) std::fprintf(stderr, "quillora-host orders: %s: %s\n", file.c_str(), p.c_str());
  if (!std::cout) return failed(1, "could not write the export");
  std::fprintf(stderr, "%zu order%s from %s\n", orders.size(), orders.size() == 1 ? "" : "s", file.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace host
