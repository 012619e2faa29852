#pragma once

#include <string_view>

// Writes "talvenix: <what>\n" to standard error in one write, so that lines
// from several threads never interleave within a line.
void write_diagnostic(std::string_view what);
