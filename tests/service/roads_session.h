// The scripted session of the differential tests of the hosted service:
// open company already given, it creates accounts, third parties and
// budgets, posts entries with VAT, portfolio and analytic lines, reads them
// back, extracts, searches, reads the chart, cancels and marks the
// portfolio. Every step's result is one text, in order, as a client sees
// it; run on the local road against one copy of a company and on the web
// road against another, the two lists must be equal.
//
// Built into programs of either library (the full one and the web-only
// one): it uses only the link object's members and its result sets.
#pragma once

#include <string>
#include <vector>

#include "automation/enlace.h"

namespace brivane::testing_support {

// Runs the session on `e`, whose company is open and empty of entries.
std::vector<std::string> roads_session(Enlace& e);

}  // namespace brivane::testing_support
