// The compliance layer of the settings checker: the rule set of the record's application
// format, run after the general rules.
#pragma once

struct check_context;

// The compliance rules of the record's format (warnings). Returns true to stop.
bool check_format_rules(check_context& c);
