#include "tools/report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"

namespace pelmoran::report_tool {

std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : printable(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<double> nice_ticks(double lo, double hi, int target) {
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / std::max(1, target);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  std::vector<double> ticks;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

std::string tick_text(double value, double step) {
  int decimals = 0;
  while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) -
                                  std::round(step * std::pow(10.0, decimals))) > 1e-6) {
    ++decimals;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (s.rfind('-', 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  // A true minus sign reads better than a hyphen.
  if (!s.empty() && s[0] == '-') s = "\u2212" + s.substr(1);
  return s;
}

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string whole(double v) { return std::to_string(static_cast<long>(std::lround(v))); }

// Maps data values to the drawing area of the frame.
class Frame {
 public:
  static constexpr double kLeft = 48, kRight = 14, kTop = 26, kBottom = 38;
  Frame(const Plot& p) : plot_(p) {
    if (p.y_right) right_ += 34;
  }
  double left() const { return kLeft; }
  double right() const { return plot_.width - right_; }
  double top() const { return kTop; }
  double bottom() const { return plot_.height - kBottom; }
  double x(double v) const { return left() + share(plot_.x, v) * (right() - left()); }
  double y(const Axis& a, double v) const { return bottom() - share(a, v) * (bottom() - top()); }

 private:
  static double share(const Axis& a, double v) {
    if (a.log10) return (std::log10(v) - std::log10(a.lo)) / (std::log10(a.hi) - std::log10(a.lo));
    return (v - a.lo) / (a.hi - a.lo);
  }
  const Plot& plot_;
  double right_ = kRight;
};

std::vector<std::pair<double, double>> axis_ticks(const Axis& a, int target) {
  std::vector<std::pair<double, double>> ticks;  // value, step for its text
  if (a.log10) {
    for (double e = std::ceil(std::log10(a.lo) - 1e-9); e <= std::log10(a.hi) + 1e-9; ++e) {
      ticks.emplace_back(std::pow(10.0, e), std::pow(10.0, std::min(e, 0.0)));
    }
    return ticks;
  }
  auto values = nice_ticks(a.lo, a.hi, target);
  if (a.integers && a.hi - a.lo <= 12) {
    values.clear();
    for (double v = std::ceil(a.lo); v <= a.hi; ++v) values.push_back(v);
  } else if (a.integers) {
    std::erase_if(values, [](double v) { return v != std::round(v); });
    if (values.size() < 2) values = nice_ticks(std::ceil(a.lo), std::floor(a.hi), 1);
  }
  const double step = values.size() > 1 ? values[1] - values[0] : 1.0;
  for (double v : values) ticks.emplace_back(v, step);
  return ticks;
}

void draw_axes(std::string& s, const Plot& p, const Frame& f) {
  s += "<rect class=\"frame\" x=\"" + num(f.left()) + "\" y=\"" + num(f.top()) + "\" width=\"" +
       num(f.right() - f.left()) + "\" height=\"" + num(f.bottom() - f.top()) + "\"/>\n";
  for (const auto& [v, step] : axis_ticks(p.x, p.width < 400 ? 4 : 8)) {
    const double x = f.x(v);
    s += "<line class=\"tick\" x1=\"" + num(x) + "\" y1=\"" + num(f.bottom()) + "\" x2=\"" +
         num(x) + "\" y2=\"" + num(f.bottom() + 4) + "\"/>";
    s += "<text class=\"tl\" x=\"" + num(x) + "\" y=\"" + num(f.bottom() + 15) +
         "\" text-anchor=\"middle\">" + tick_text(v, step) + "</text>\n";
  }
  auto y_ticks = [&](const Axis& a, bool right) {
    for (const auto& [v, step] : axis_ticks(a, 4)) {
      const double y = f.y(a, v), x0 = right ? f.right() : f.left();
      const double x1 = right ? x0 + 4 : x0 - 4;
      s += "<line class=\"tick\" x1=\"" + num(x0) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x1) +
           "\" y2=\"" + num(y) + "\"/>";
      s += "<text class=\"tl\" x=\"" + num(right ? x0 + 6 : x0 - 6) + "\" y=\"" + num(y + 3.5) +
           "\" text-anchor=\"" + (right ? "start" : "end") + "\">" + tick_text(v, step) +
           "</text>\n";
    }
  };
  y_ticks(p.y, false);
  if (p.y_right) y_ticks(*p.y_right, true);
  s += "<text class=\"al\" x=\"" + num((f.left() + f.right()) / 2) + "\" y=\"" + num(p.height - 6) +
       "\" text-anchor=\"middle\">" + escape_html(p.x.label) + "</text>\n";
  const double mid = (f.top() + f.bottom()) / 2;
  s += "<text class=\"al\" transform=\"translate(12 " + num(mid) +
       ") rotate(-90)\" text-anchor=\"middle\">" + escape_html(p.y.label) + "</text>\n";
  if (p.y_right) {
    s += "<text class=\"al\" transform=\"translate(" + num(p.width - 6) + " " + num(mid) +
         ") rotate(90)\" text-anchor=\"middle\">" + escape_html(p.y_right->label) + "</text>\n";
  }
}

void draw_series(std::string& s, const Series& ser, const Axis& y_axis, const Frame& f) {
  if (ser.points.empty()) return;
  if (ser.shape == Series::Shape::Bars) {
    std::string d;
    for (std::size_t i = 0; i + 1 < ser.points.size(); ++i) {
      const double x0 = f.x(ser.points[i].first), x1 = f.x(ser.points[i + 1].first);
      const double y0 = f.y(y_axis, 0.0), y1 = f.y(y_axis, ser.points[i].second);
      d.append("M").append(num(x0)).append(" ").append(num(y0)).append("V").append(num(y1));
      d.append("H").append(num(x1)).append("V").append(num(y0)).append("Z");
    }
    s += "<path class=\"" + ser.style + "\" d=\"" + d + "\"/>\n";
    return;
  }
  std::string pts;
  for (const auto& [x, y] : ser.points) {
    if (!std::isfinite(y)) continue;
    pts += num(f.x(x)) + "," + num(f.y(y_axis, y)) + " ";
  }
  if (!pts.empty()) pts.pop_back();
  s += "<polyline class=\"" + ser.style + "\" points=\"" + pts + "\"/>\n";
  if (!ser.markers) return;
  for (const auto& [x, y] : ser.points) {
    if (!std::isfinite(y)) continue;
    s += "<circle class=\"" + ser.style + " mk\" cx=\"" + num(f.x(x)) + "\" cy=\"" +
         num(f.y(y_axis, y)) + "\" r=\"2.5\"/>";
  }
  s += "\n";
}

void draw_legend(std::string& s, const Plot& p, const Frame& f) {
  double x = f.left();
  for (const Series& ser : p.series) {
    if (ser.label.empty()) continue;
    s += "<line class=\"" + ser.style + " key\" x1=\"" + num(x) + "\" y1=\"" + num(f.top() - 8) +
         "\" x2=\"" + num(x + 16) + "\" y2=\"" + num(f.top() - 8) + "\"/>";
    s += "<text class=\"lg\" x=\"" + num(x + 19) + "\" y=\"" + num(f.top() - 4.5) + "\">" +
         escape_html(ser.label) + "</text>\n";
    x += 26 + 6.2 * static_cast<double>(ser.label.size());
  }
}

}  // namespace

std::string render(const Plot& p) {
  const Frame f(p);
  std::string s = "<svg class=\"plot\" viewBox=\"0 0 " + num(p.width) + " " + num(p.height) +
                  "\" width=\"" + whole(p.width) + "\" height=\"" + whole(p.height) +
                  "\" role=\"img\"><title>" + escape_html(p.title) + "</title>\n";
  draw_axes(s, p, f);
  for (const Series& ser : p.series) {
    draw_series(s, ser, ser.right_axis && p.y_right ? *p.y_right : p.y, f);
  }
  draw_legend(s, p, f);
  return s + "</svg>\n";
}

}  // namespace pelmoran::report_tool
