// brivane extract COMPANY ACCOUNT: the lines of an account (or of every
// account a pattern selects) with the running balance, month subtotals and
// account totals, read as a client reads them through LeerExtracto.
//
// LeerExtracto's balance runs on from one account to the next when a
// pattern lists several; the tool gives each account its own balance: the
// opening balance of an account (its lines before --from) is what its first
// Saldo holds beyond the previous account's last one and its own amount.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "json_output.h"
#include "link/errors.h"
#include "platform/automation_error.h"
#include "text_columns.h"

namespace brivane::tool {
namespace {

// Month names for the subtotal labels, indexed by month_of's result minus one; month_of never
// returns more than 12, and its 0 is kept off this table by the caller.
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// One extract line as read from an Extracto item; balance is filled in by read_accounts and counts
// from the start of this account only, not from the first account the pattern listed.
struct Line {
  std::string account, date, entry, description, journal, reference;
  double debit = 0, credit = 0, amount = 0, balance = 0;  // balance: the account's own
};

// One account of the extract, with its lines in the order LeerExtracto gave them; opening is the
// balance before its first listed line, worked out from that line's Saldo in read_accounts.
struct Account {
  std::string code;
  double opening = 0;
  std::vector<Line> lines;
};

// Text values pass through trim_blanks, so surrounding blanks never reach the output columns or
// fields.
std::string text_of(const ObjectRef& o, const char* name) { return trim_blanks(o->get(name).to_text()); }
// Adding 0.0 turns a negative zero into a positive zero before the value is stored.
double number_of(const ObjectRef& o, const char* name) { return o->get(name).to_double() + 0.0; }

// The extract collection grouped by account, each with its own balance.
std::vector<Account> read_accounts(Enlace& e) {
  std::vector<Account> out;
  // Reading must follow a LeerExtracto call, which fills ContadorExtracto and the 1-based Extracto
  // items this loop walks.
  const std::int32_t n = e.get("ContadorExtracto").to_int32();
  double carried = 0;     // LeerExtracto's balance before the current account
  double last_saldo = 0;  // LeerExtracto's balance after the previous line
  for (std::int32_t i = 1; i <= n; ++i) {
    const ObjectRef o = e.call("Extracto", {Variant(i)}).to_object();
    Line l{.account = text_of(o, "Cuenta"),
           .date = text_of(o, "Fecha"),
           .entry = text_of(o, "Asiento"),
           .description = text_of(o, "Descripción"),
           .journal = text_of(o, "Diario"),
           .reference = text_of(o, "Referencia"),
           .debit = number_of(o, "Debe"),
           .credit = number_of(o, "Haber"),
           .amount = number_of(o, "Importe")};
    const double saldo = number_of(o, "Saldo");
    // A new account starts whenever the code differs from the previous line's, so one account's
    // lines are taken to come one after another. Example: account A ends at Saldo 150; account B's
    // first line has Importe 30 and Saldo 200, so carried becomes 150 and opening is 200 - 30 -
    // 150 = 20, the sum of B's earlier lines.
    if (out.empty() || out.back().code != l.account) {
      carried = last_saldo;
      out.push_back(Account{.code = l.account, .opening = saldo - l.amount - carried});
    }
    // Subtracting carried restarts the running balance for each account: continuing the example,
    // B's first line gets 200 - 150 = 50, its opening 20 plus its own 30.
    l.balance = saldo - carried;
    // Saved after every line, so at an account change it holds the previous account's final Saldo.
    last_saldo = saldo;
    out.back().lines.push_back(std::move(l));
  }
  return out;
}

// Month number 1-12 of a dd/mm/yy date; 0 when it has none.
int month_of(const std::string& date) {
  // A date must begin with two characters and a slash, and the month comes from the next two
  // characters: "15/03/24" gives 3, and anything outside 1-12 gives 0.
  if (date.size() < 5 || date[2] != '/') return 0;
  const int m = (date[3] - '0') * 10 + (date[4] - '0');
  return m >= 1 && m <= 12 ? m : 0;
}

// Right-aligns a formatted amount in 13 characters to match the header widths; with blank_zero a
// zero prints as blanks, which leaves the unused debit or credit cell of a line empty.
std::string amount_column(double v, bool blank_zero = false) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%13s", blank_zero && v == 0 ? "" : money(v).c_str());
  return buf;
}

// Total rows leave the date and entry columns empty, so the label sits under DESCRIPTION and the
// three amounts under DEBIT, CREDIT and BALANCE.
void print_total(const std::string& label, double debit, double credit, double balance) {
  std::printf("%-8s  %-6s  %s %s %s %s\n", "", "", column(label, 40).c_str(),
              amount_column(debit).c_str(), amount_column(credit).c_str(),
              amount_column(balance).c_str());
}

void print_text(const std::vector<Account>& accounts) {
  std::size_t lines = 0;
  for (const Account& a : accounts) {
    std::printf("Account %s\n", a.code.c_str());
    std::printf("%-8s  %-6s  %s %13s %13s %13s\n", "DATE", "ENTRY", column("DESCRIPTION", 40).c_str(),
                "DEBIT", "CREDIT", "BALANCE");
    // The opening line appears only when the account carried a balance before its first listed
    // line.
    if (a.opening != 0) {
      std::printf("%-8s  %-6s  %s %13s %13s %s\n", "", "", column("Opening balance", 40).c_str(), "",
                  "", amount_column(a.opening).c_str());
    }
    double month_debit = 0, month_credit = 0, debit = 0, credit = 0;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
      const Line& l = a.lines[i];
      std::printf("%-8s  %-6s  %s %s %s %s\n", l.date.c_str(), l.entry.c_str(),
                  column(l.description, 40).c_str(), amount_column(l.debit, true).c_str(),
                  amount_column(l.credit, true).c_str(), amount_column(l.balance).c_str());
      month_debit += l.debit;
      month_credit += l.credit;
      // A month closes at the account's last line or where the next line's month differs, so lines
      // are taken to be in date order; consecutive lines whose date has no month share one
      // subtotal labelled Total period.
      const bool month_ends = i + 1 == a.lines.size() || month_of(a.lines[i + 1].date) != month_of(l.date);
      if (month_ends) {
        const int m = month_of(l.date);
        // The subtotal's balance column shows the running balance at the month's last line, not a
        // figure for the month alone.
        print_total(std::string("Total ") + (m ? kMonths[m - 1] : "period"), month_debit,
                    month_credit, l.balance);
        // Account totals are summed from the month subtotals, and every line falls into one of
        // them before the account ends.
        debit += month_debit;
        credit += month_credit;
        month_debit = month_credit = 0;
      }
    }
    // Each account in the vector holds at least one line, because read_accounts creates an account
    // only while pushing a line, so back() always has an element.
    print_total("Total " + a.code, debit, credit, a.lines.back().balance);
    std::puts("");
    lines += a.lines.size();
  }
  std::printf("%zu accounts, %zu lines\n", accounts.size(), lines);
}

}  // namespace

int cmd_extract(int argc, char** argv) {
  const char* usage =
      "usage: brivane extract COMPANY ACCOUNT [--from DATE] [--to DATE] [--cost-centres]\n"
      "                       [--csv|--json]\n\n"
      "Prints the lines of ACCOUNT in date order with the running balance, a subtotal\n"
      "for each month and the account's totals. ACCOUNT is an account code or a\n"
      "pattern with * (any run) and ? (any character), such as \"43*\": every matching\n"
      "account of the chart is listed, each with its own balance.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code. DATE is dd/mm/yy, dd/mm/yyyy or yymmdd, within the company's fiscal year;\n"
      "with --from the balance opens with the account's lines before that date.\n"
      "  --cost-centres  the analytic lines of a cost centre (or of the cost\n"
      "                  centres a pattern selects) in place of journal lines\n"
      "  --csv   one line per journal line, comma-separated, with a header line\n"
      "  --json  an array of accounts: cuenta, apertura, and lineas with fecha,\n"
      "          asiento, descripcion, debe, haber, saldo, diario and referencia\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string from, to;
  bool csv = false, json = false, centres = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Both flags may be set here; the pair is rejected after the loop.
    if (a == "--csv" || a == "--json") {
      (a == "--csv" ? csv : json) = true;
    } else if (a == "--cost-centres") {
      centres = true;
    } else if (a == "--from" || a == "--to") {
      if (i + 1 >= argc) return usage_error("extract", ("missing value for " + a).c_str());
      (a == "--from" ? from : to) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("extract", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (csv && json) return usage_error("extract", "--csv and --json exclude each other");
  // Exactly two positionals are taken: COMPANY first, then ACCOUNT.
  if (positional.size() < 2) return usage_error("extract", "missing COMPANY or ACCOUNT");
  if (positional.size() > 2) return usage_error("extract", "too many arguments");

  auto e = open_company("extract", positional[0]);
  if (!e) return 1;
  std::vector<Account> accounts;
  try {
    // LeerExtracto receives the account or pattern, the --from and --to dates as given (empty when
    // absent) and a fourth value that is 10 with --cost-centres and 2 otherwise; read_accounts
    // then reads what this call leaves on the link.
    e->call("LeerExtracto", {Variant(positional[1]), Variant(from), Variant(to),
                             Variant(std::int32_t{centres ? 10 : 2})});
    accounts = read_accounts(*e);
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane extract: %s (error %u)\n", err.description().c_str(), err.number());
    // A date the server does not take is a usage error.
    return err.number() == kErrorBase + 50003 ? 2 : 1;
  }

  // JSON gives each account's opening as apertura, and amounts are numbers rather than formatted
  // text.
  if (json) {
    JsonDocument out = JsonDocument::array();
    for (const Account& a : accounts) {
      JsonDocument lines = JsonDocument::array();
      for (const Line& l : a.lines) {
        lines.push_back({{"fecha", l.date}, {"asiento", l.entry}, {"descripcion", l.description},
                         {"debe", l.debit}, {"haber", l.credit}, {"saldo", l.balance},
                         {"diario", l.journal}, {"referencia", l.reference}});
      }
      out.push_back({{"cuenta", a.code}, {"apertura", a.opening}, {"lineas", std::move(lines)}});
    }
    print_json(out);
    return 0;
  }
  // CSV has no row for the opening balance; each line's saldo already includes it. Text fields go
  // through csv_field and amounts through money.
  if (csv) {
    std::puts("cuenta,fecha,asiento,descripcion,debe,haber,saldo,diario,referencia");
    for (const Account& a : accounts) {
      for (const Line& l : a.lines) {
        std::string row = csv_field(a.code);
        row.append(",").append(csv_field(l.date)).append(",").append(csv_field(l.entry));
        row.append(",").append(csv_field(l.description)).append(",").append(money(l.debit));
        row.append(",").append(money(l.credit)).append(",").append(money(l.balance));
        row.append(",").append(csv_field(l.journal)).append(",").append(csv_field(l.reference));
        std::puts(row.c_str());
      }
    }
    return 0;
  }
  print_text(accounts);
  return 0;
}

}  // namespace brivane::tool
