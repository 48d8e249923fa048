// Numbered rows such as (I4,40F7.3) and (I4,30F8.3): more values than one
// record holds continue on further records, each starting with the same
// leading numbers again, so that no value is dropped and no I field meets
// a real.
#pragma once

#include <vector>

#include "format/channel.h"

namespace pelmoran::fmt {

void write_numbered(Sink& sink, const Format& format, int per_record,
                    const std::vector<OutItem>& leading, const std::vector<double>& values);

inline void write_numbered(Sink& sink, const Format& format, int per_record, int number,
                           const std::vector<double>& values) {
  write_numbered(sink, format, per_record, std::vector<OutItem>{static_cast<std::int32_t>(number)},
                 values);
}

}  // namespace pelmoran::fmt
