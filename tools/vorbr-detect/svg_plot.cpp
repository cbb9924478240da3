#include "svg_plot.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "number_token.hpp"

namespace vorbr::cli {
namespace {

// Halfway between two finite times, never overflowing: 1.5e308 and
// -1.5e308 give 0. Of opposite signs the sum cannot overflow; of one sign
// the difference cannot.
double midpoint(double a, double b) {
  if ((a < 0) != (b < 0)) return (a + b) / 2;
  return a + (b - a) / 2;
}

constexpr double width = 1000, height = 560;
constexpr double left = 90, right = 30, top = 56, bottom = 100;
constexpr double plot_w = width - left - right, plot_h = height - top - bottom;

// Text from outside (file and column names, labels) goes into the XML
// escaped, and any byte that is not valid UTF-8 or not allowed in XML
// becomes '?', so the file always parses.
std::string xml_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    bool valid = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    if (len == 1) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += (c < 0x20 && c != '\t') || c == 0x7f ? '?' : static_cast<char>(c);
      }
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

// A coordinate. The scales below keep every one finite; this is the last
// guard, so that no file ever carries "nan" or "inf".
std::string num(double v) {
  if (!std::isfinite(v)) v = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double clamp_finite(double v) { return std::clamp(v, -DBL_MAX, DBL_MAX); }

// Maps [lo, hi] (finite, lo < hi) onto pixels. Works on halves, so that a
// range wider than the largest double still maps.
struct Scale {
  double lo, hi, pixel_lo, pixel_hi;
  double operator()(double v) const {
    return pixel_lo + (v / 2 - lo / 2) / (hi / 2 - lo / 2) * (pixel_hi - pixel_lo);
  }
};

// The one element writer: <name a="v" .../>, or with text content.
struct Attr {
  const char* name;
  std::string value;
};

void element(std::string& out, const char* name, std::initializer_list<Attr> attrs,
             const std::string& text = {}) {
  out += '<';
  out += name;
  for (const Attr& a : attrs) {
    if (a.value.empty()) continue;
    out += ' ';
    out += a.name;
    out += "=\"" + a.value + '"';
  }
  if (text.empty()) {
    out += "/>\n";
  } else {
    out += '>' + xml_text(text) + "</" + name + ">\n";
  }
}

void vertical(std::string& out, double x, double y1, double y2) {
  element(out, "line", {{"x1", num(x)}, {"x2", num(x)}, {"y1", num(y1)}, {"y2", num(y2)}});
}

void horizontal(std::string& out, double x1, double x2, double y) {
  element(out, "line", {{"x1", num(x1)}, {"x2", num(x2)}, {"y1", num(y)}, {"y2", num(y)}});
}

// Where observations and the splits between them sit on the x axis: at
// their numbers 1..n, or on the scale of numeric, ascending labels.
struct Positions {
  std::vector<double> time;  // empty: observation numbers
  std::size_t n = 0;
  double lo = 0, hi = 1;

  double at(std::size_t i) const {  // observation i, 1-based
    return time.empty() ? static_cast<double>(i) : time[i - 1];
  }
  // The split before observation p (2..n).
  double split(int p) const {
    const auto q = static_cast<std::size_t>(std::clamp<long long>(p, 2, static_cast<long long>(n)));
    return time.empty() ? static_cast<double>(q) - 0.5 : midpoint(time[q - 2], time[q - 1]);
  }
};

Positions positions_of(const Plot& p) {
  Positions pos;
  pos.n = p.x.size();
  if (!p.labels.empty() && p.labels.size() == pos.n && pos.n >= 2) {
    std::vector<double> t;
    for (const std::string& label : p.labels) {
      const ParsedNumber v = parse_number(label);
      if (v.kind != TokenKind::number || (!t.empty() && !(v.value > t.back()))) {
        t.clear();
        break;
      }
      t.push_back(v.value);
    }
    if (!t.empty()) {
      pos.time = std::move(t);
      const double first = pos.time.front(), last = pos.time.back();
      pos.lo = clamp_finite(first - (midpoint(first, pos.time[1]) - first));
      pos.hi = clamp_finite(last + (last - midpoint(pos.time[pos.n - 2], last)));
      return pos;
    }
  }
  pos.lo = 0.5;
  pos.hi = static_cast<double>(std::max<std::size_t>(pos.n, 1)) + 0.5;
  return pos;
}

// The value range shown: the data's, padded by 5 % on each side.
Scale value_scale(std::span<const double> x) {
  double lo = x.empty() ? 0.0 : *std::min_element(x.begin(), x.end());
  double hi = x.empty() ? 1.0 : *std::max_element(x.begin(), x.end());
  if (!(hi > lo)) {
    const double d = std::max(1.0, std::fabs(lo) * 0.1);
    lo = clamp_finite(lo - d);
    hi = clamp_finite(hi + d);
  }
  const double pad = (hi / 2 - lo / 2) * 0.1;
  return {clamp_finite(lo - pad), clamp_finite(hi + pad), top + plot_h, top};
}

void write_header(std::string& s, const std::string& title) {
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
       num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
       "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  element(s, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  element(s, "text",
          {{"x", num(width / 2)},
           {"y", "28"},
           {"text-anchor", "middle"},
           {"font-size", "17"},
           {"font-weight", "bold"}},
          title);
}

// Tick labels of the x axis: the label of the observation at each tick
// when the labels are not numbers, else the numbers in one format.
std::vector<std::string> x_tick_labels(const Plot& p, const Positions& pos, const Ticks& ticks) {
  if (!pos.time.empty() || p.labels.size() != pos.n) return tick_labels(ticks);
  std::vector<std::string> out;
  for (double v : ticks.at) out.push_back(p.labels[static_cast<std::size_t>(v) - 1]);
  return out;
}

Ticks x_ticks(const Plot& p, const Positions& pos) {
  if (!pos.time.empty()) return nice_ticks(pos.time.front(), pos.time.back(), 8);
  // Observation numbers: whole ones only, fewer when they carry text labels.
  Ticks t =
      nice_ticks(1, static_cast<double>(std::max<std::size_t>(pos.n, 1)), p.labels.empty() ? 8 : 6);
  std::erase_if(t.at, [&](double v) { return v != std::floor(v) || v < 1 || v > pos.n; });
  return t;
}

void write_axes(std::string& s, const Plot& p, const Positions& pos, const Scale& xs,
                const Scale& ys) {
  const Ticks yt = nice_ticks(ys.lo, ys.hi, 6);
  const Ticks xt = x_ticks(p, pos);
  s += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (double v : yt.at) horizontal(s, left, left + plot_w, ys(v));
  for (double v : xt.at) vertical(s, xs(v), top, top + plot_h);
  s += "</g>\n<g fill=\"#333\">\n";
  const std::vector<std::string> ylabels = tick_labels(yt);
  for (std::size_t i = 0; i < yt.at.size(); ++i)
    element(s, "text", {{"x", num(left - 8)}, {"y", num(ys(yt.at[i]) + 4)}, {"text-anchor", "end"}},
            ylabels[i]);
  const std::vector<std::string> xlabels = x_tick_labels(p, pos, xt);
  for (std::size_t i = 0; i < xt.at.size(); ++i) {
    // A long label (a date) near either end is moved in, never cut off.
    const double half = 3.7 * static_cast<double>(xlabels[i].size());
    const double x = std::clamp(xs(xt.at[i]), half + 4, std::max(half + 4, width - 4 - half));
    element(s, "text", {{"x", num(x)}, {"y", num(top + plot_h + 20)}, {"text-anchor", "middle"}},
            xlabels[i]);
  }
  element(s, "text",
          {{"x", num(left + plot_w / 2)}, {"y", num(top + plot_h + 42)}, {"text-anchor", "middle"}},
          p.x_name.empty() ? "observation" : p.x_name);
  element(s, "text",
          {{"transform", "translate(22 " + num(top + plot_h / 2) + ") rotate(-90)"},
           {"text-anchor", "middle"}},
          p.y_name.empty() ? "value" : p.y_name);
  s += "</g>\n";
}

// The series; beyond two points per pixel column, the lowest and highest
// value of each column in their time order, which looks the same.
void write_series(std::string& s, const Plot& p, const Positions& pos, const Scale& xs,
                  const Scale& ys) {
  const std::size_t n = p.x.size();
  std::string points;
  auto point = [&](std::size_t i) {  // 0-based
    points += num(xs(pos.at(i + 1))) + "," + num(ys(p.x[i])) + " ";
  };
  const auto columns = static_cast<std::size_t>(plot_w);
  if (n <= 2 * columns) {
    for (std::size_t i = 0; i < n; ++i) point(i);
  } else {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t a = c * n / columns, b = (c + 1) * n / columns;
      std::size_t imin = a, imax = a;
      for (std::size_t i = a; i < b; ++i) {
        if (p.x[i] < p.x[imin]) imin = i;
        if (p.x[i] > p.x[imax]) imax = i;
      }
      point(std::min(imin, imax));
      if (imin != imax) point(std::max(imin, imax));
    }
  }
  if (!points.empty()) points.pop_back();
  element(s, "polyline",
          {{"fill", "none"},
           {"stroke", "#4a74b4"},
           {"stroke-width", "1"},
           {"stroke-linejoin", "round"},
           {"points", points}});
}

// What a line means: colour, width and dashes, shared by the drawing and
// the legend.
struct Style {
  const char* label;
  const char* colour;
  const char* width;
  const char* dash;     // "" for solid
  const char* opacity;  // "" for opaque
};
constexpr Style series_style{"series", "#4a74b4", "1.5", "", ""};
constexpr Style median_style{"segment median", "#ff7f0e", "3", "", ""};
constexpr Style found_style{"change point", "#d62728", "1.5", "", ""};
// Wide, pale and dashed, underneath: a found change on top stays visible
// inside it, and so does the true one beside a found one.
constexpr Style true_style{"true change", "#2ca02c", "6", "9 5", "0.45"};

std::string group_of(const Style& st) {
  std::string g = std::string("<g stroke=\"") + st.colour + "\" stroke-width=\"" + st.width + "\"";
  if (st.dash[0]) g += std::string(" stroke-dasharray=\"") + st.dash + "\"";
  if (st.opacity[0]) g += std::string(" stroke-opacity=\"") + st.opacity + "\"";
  return g + ">\n";
}

void write_markers(std::string& s, const Plot& p, const Positions& pos, const Scale& xs,
                   const Scale& ys) {
  s += group_of(true_style);
  for (int c : p.true_change_points) vertical(s, xs(pos.split(c)), top, top + plot_h);
  s += "</g>\n" + group_of(median_style);
  for (const Segment& g : p.segments) {
    const double from = g.start <= 1 ? pos.lo : pos.split(static_cast<int>(g.start));
    const double to = g.end >= pos.n ? pos.hi : pos.split(static_cast<int>(g.end) + 1);
    horizontal(s, xs(from), xs(to), ys(g.median));
  }
  s += "</g>\n" + group_of(found_style);
  for (int c : p.change_points) vertical(s, xs(pos.split(c)), top, top + plot_h);
  s += "</g>\n<g fill=\"#d62728\" font-size=\"11\" text-anchor=\"middle\">\n";
  for (int c : p.change_points) {
    const auto q = static_cast<std::size_t>(c);
    const std::string name =
        p.labels.size() == pos.n && q >= 1 && q <= pos.n ? p.labels[q - 1] : std::to_string(c);
    element(s, "text", {{"x", num(xs(pos.split(c)))}, {"y", num(top - 5)}}, name);
  }
  s += "</g>\n";
}

// The legend below the axis name, left to right, with room between
// entries for the widest glyphs of a 12-pixel sans-serif font.
void write_legend(std::string& s, const Plot& p) {
  std::vector<const Style*> keys = {&series_style, &median_style, &found_style};
  if (!p.true_change_points.empty()) keys.push_back(&true_style);
  constexpr double swatch = 24, gap_after_swatch = 6, gap_between = 30, char_w = 7.5;
  double total = 0;
  for (const Style* k : keys)
    total += swatch + gap_after_swatch + char_w * std::char_traits<char>::length(k->label);
  total += gap_between * static_cast<double>(keys.size() - 1);
  double x = left + (plot_w - total) / 2;
  const double y = height - 18;
  for (const Style* k : keys) {
    element(s, "line",
            {{"x1", num(x)},
             {"x2", num(x + swatch)},
             {"y1", num(y - 4)},
             {"y2", num(y - 4)},
             {"stroke", k->colour},
             {"stroke-width", k->width},
             {"stroke-dasharray", k->dash},
             {"stroke-opacity", k->opacity}});
    x += swatch + gap_after_swatch;
    element(s, "text", {{"x", num(x)}, {"y", num(y)}, {"font-size", "12"}, {"fill", "#333"}},
            k->label);
    x += char_w * std::char_traits<char>::length(k->label) + gap_between;
  }
}

}  // namespace

Ticks nice_ticks(double lo, double hi, int target) {
  Ticks ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  target = std::max(target, 2);
  const double raw = (hi / 2 - lo / 2) / target * 2;  // (hi - lo) / target, never overflowing
  if (!(raw > 0)) return ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (!std::isfinite(m * power)) break;
    step = m * power;
    if (step >= 0.75 * raw) break;  // a few more ticks rather than too few
  }
  if (!(step > 0) || !std::isfinite(step)) return ticks;
  ticks.step = step;
  const double first = std::ceil(lo / step);
  for (double i = 0; ticks.at.size() < 50; i += 1) {
    const double v = (first + i) * step;
    if (!std::isfinite(v) || v > hi + step * 1e-9) break;
    if (!ticks.at.empty() && !(v > ticks.at.back())) break;  // beyond the precision of the values
    ticks.at.push_back(v);
  }
  return ticks;
}

std::vector<std::string> tick_labels(const Ticks& ticks) {
  std::vector<std::string> out;
  if (ticks.at.empty()) return out;
  double largest = 0;
  for (double v : ticks.at) largest = std::max(largest, std::fabs(v));
  const int p = static_cast<int>(std::floor(std::log10(ticks.step) + 1e-9));
  char text[64];
  for (double v : ticks.at) {
    if (std::fabs(v) < ticks.step * 1e-9) v = 0.0;  // no "-0" or "1e-17" at the origin
    if (largest < 1e6 && p >= -4) {
      std::snprintf(text, sizeof text, "%.*f", std::max(0, -p), v);
    } else {
      // Whole multiples of 10^e, e a multiple of three at or below the step's power.
      const int e = 3 * static_cast<int>(std::floor(p / 3.0));
      const double unit = std::pow(10.0, e);
      const char* suffix = e == 3 ? "k" : e == 6 ? "M" : e == 9 ? "G" : e == 12 ? "T" : nullptr;
      if (!(unit > 0) || !std::isfinite(unit) || !std::isfinite(v / unit)) {
        std::snprintf(text, sizeof text, "%.3g", v);
      } else if (e == 0) {
        std::snprintf(text, sizeof text, "%.0f", v);
      } else if (suffix) {
        std::snprintf(text, sizeof text, "%.0f%s", v / unit, suffix);
      } else {
        std::snprintf(text, sizeof text, "%.0fe%d", v / unit, e);
      }
    }
    out.push_back(text);
  }
  return out;
}

std::string render_svg(const Plot& p) {
  const Positions pos = positions_of(p);
  const Scale xs{pos.lo, pos.hi, left, left + plot_w};
  const Scale ys = value_scale(p.x);
  std::string s;
  write_header(s, p.title);
  write_axes(s, p, pos, xs, ys);
  write_series(s, p, pos, xs, ys);
  write_markers(s, p, pos, xs, ys);
  element(s, "rect",
          {{"x", num(left)},
           {"y", num(top)},
           {"width", num(plot_w)},
           {"height", num(plot_h)},
           {"fill", "none"},
           {"stroke", "#333"}});
  write_legend(s, p);
  s += "</svg>\n";
  return s;
}

}  // namespace vorbr::cli
