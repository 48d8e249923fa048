// Pieces of the writers that the channels share; not for other layers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "format/sink.h"
#include "format/writer.h"

namespace pelmoran::fmt {

// Every padded field goes through here: right-justified in w columns, or w
// asterisks when the body does not fit.
void put_padded(std::string& out, int w, std::string_view body);

// Iw (m < 0) or Iw.m (at least m digits; Iw.0 writes a zero as blanks).
void put_integer(std::string& out, long long v, int w, int m, bool plus);

// One formatted write, each finished record handed to `sink.put`.
void run_write(const Format& f, std::span<const OutItem> items, Sink& sink);

}  // namespace pelmoran::fmt
