// Steps through a compiled format the way every statement does: repeat
// counts, nested groups, and reversion when the final ")" is reached with
// items left. Shared by the writers, the readers and Format::data_kinds.
#pragma once

#include <array>

#include "format/format.h"

namespace pelmoran::fmt {

class Walker {
 public:
  // Records: every descriptor that acts on a record, a collapsed group as
  // one step. Items: only what decides which descriptor takes which item;
  // groups without data descriptors are passed over whole.
  enum class Mode : std::uint8_t { Records, Items };

  explicit Walker(const Format& f, Mode mode = Mode::Records)
      : d_(f.descriptors().data()),
        size_(static_cast<int>(f.descriptors().size())),
        reversion_(f.reversion_point()),
        mode_(mode) {}

  // The next descriptor to act on (a data descriptor once per repetition,
  // r/ once per slash, a collapsed group's GroupOpen once per pass of the
  // group around it), or nullptr at the final ")". Other group parentheses
  // are handled here and never returned.
  const Descriptor* next() {
    for (;;) {
      if (pc_ >= size_) return nullptr;
      const Descriptor& x = d_[pc_];
      switch (x.kind) {
        case Kind::GroupOpen:
          if (x.collapsed || (mode_ == Mode::Items && !x.has_data)) {
            pc_ = x.link + 1;
            if (mode_ == Mode::Items) continue;
            return &x;
          }
          stack_[depth_++] = Frame{pc_, x.repeat};
          ++pc_;
          continue;
        case Kind::GroupClose: {
          Frame& top = stack_[depth_ - 1];
          if (--top.left > 0) {
            pc_ = top.open + 1;
          } else {
            --depth_;
            ++pc_;
          }
          continue;
        }
        default: break;
      }
      if (is_data(x.kind) || x.kind == Kind::Slash) {
        if (left_ == 0) left_ = x.repeat;
        if (--left_ == 0) ++pc_;
        if (x.kind != Kind::Slash) took_data_ = true;
      } else {
        ++pc_;
      }
      return &x;
    }
  }

  // Starts the format again at its reversion point. A pass that met no data
  // descriptor would loop for ever with items left, so it is an error.
  void revert() {
    if (!took_data_) {
      throw FormatError(reversion_ < 0 || size_ == 0 || !has_data()
                            ? "format has no data descriptor"
                            : "no data descriptor after the reversion point");
    }
    took_data_ = false;
    pc_ = reversion_ < 0 ? 0 : reversion_;
    depth_ = 0;
    left_ = 0;
  }

 private:
  bool has_data() const {
    for (int i = 0; i < size_; ++i) {
      if (is_data(d_[i].kind)) return true;
    }
    return false;
  }

  struct Frame {
    int open;  // index of the GroupOpen
    int left;  // passes still to make through the group
  };
  const Descriptor* d_;
  int size_;
  int reversion_;
  Mode mode_;
  int pc_ = 0;
  int left_ = 0;  // repetitions still due of the data descriptor at pc_
  int depth_ = 0;
  bool took_data_ = false;
  std::array<Frame, 10> stack_{};
};

}  // namespace pelmoran::fmt
