#include "svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorbr::cli {
namespace {

constexpr double width = 1000, height = 540;
constexpr double left = 80, right = 30, top = 56, bottom = 84;
constexpr double plot_w = width - left - right, plot_h = height - top - bottom;

// Text from outside (file and column names) goes into the XML escaped, and
// any byte that is not valid UTF-8 or not allowed in XML becomes '?', so
// the file always parses.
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

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string tick_label(double v, double step) {
  char text[32];
  if (std::fabs(v) < step * 1e-9) v = 0.0;  // no "-0" or "1e-17" at the origin
  std::snprintf(text, sizeof text, "%.*g",
                std::abs(v) >= 1e6 || (v != 0 && std::abs(v) < 1e-4) ? 3 : 8, v);
  return text;
}

struct Scale {
  double lo, hi, pixel_lo, pixel_hi;
  double operator()(double v) const {
    return pixel_lo + (v - lo) / (hi - lo) * (pixel_hi - pixel_lo);
  }
};

}  // namespace

std::vector<double> nice_ticks(double lo, double hi, int target) {
  std::vector<double> ticks;
  if (!(hi > lo) || !std::isfinite(hi - lo)) return ticks;
  const double raw = (hi - lo) / std::max(target, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= 0.75 * raw) break;  // a few more ticks rather than too few
  }
  for (double k = std::ceil(lo / step); k * step <= hi + step * 1e-9 && ticks.size() < 50; k += 1) {
    ticks.push_back(k * step);
  }
  return ticks;
}

std::string render_svg(const Plot& p) {
  const std::size_t n = p.x.size();
  double lo = n ? *std::min_element(p.x.begin(), p.x.end()) : 0.0;
  double hi = n ? *std::max_element(p.x.begin(), p.x.end()) : 1.0;
  if (!(hi - lo > 0) || !std::isfinite(hi - lo)) {
    lo -= 1;
    hi += 1;
  }
  const double pad = (hi - lo) * 0.05;
  const Scale ys{lo - pad, hi + pad, top + plot_h, top};
  // Observation i (1-based) is drawn at i; the split before observation p at p - 0.5.
  const Scale xs{0.5, static_cast<double>(n) + 0.5, left, left + plot_w};

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
       num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
       "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<text x=\"" + num(width / 2) +
       "\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
       xml_text(p.title) + "</text>\n";

  // Grid and ticks.
  s += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  const auto yt = nice_ticks(ys.lo, ys.hi, 6);
  const auto xt = nice_ticks(1, static_cast<double>(std::max<std::size_t>(n, 1)), 8);
  for (double v : yt)
    s += "<line x1=\"" + num(left) + "\" x2=\"" + num(left + plot_w) + "\" y1=\"" + num(ys(v)) +
         "\" y2=\"" + num(ys(v)) + "\"/>\n";
  for (double v : xt)
    s += "<line y1=\"" + num(top) + "\" y2=\"" + num(top + plot_h) + "\" x1=\"" + num(xs(v)) +
         "\" x2=\"" + num(xs(v)) + "\"/>\n";
  s += "</g>\n<g fill=\"#333\">\n";
  for (double v : yt) {
    s += "<text x=\"" + num(left - 8) + "\" y=\"" + num(ys(v) + 4) + "\" text-anchor=\"end\">" +
         tick_label(v, yt.size() > 1 ? yt[1] - yt[0] : 1) + "</text>\n";
  }
  for (double v : xt) {
    s += "<text x=\"" + num(xs(v)) + "\" y=\"" + num(top + plot_h + 20) +
         "\" text-anchor=\"middle\">" + tick_label(v, 1) + "</text>\n";
  }
  s += "<text x=\"" + num(left + plot_w / 2) + "\" y=\"" + num(top + plot_h + 40) +
       "\" text-anchor=\"middle\">observation</text>\n";
  s += "<text transform=\"translate(20 " + num(top + plot_h / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">value</text>\n";
  s += "</g>\n";

  // The series; beyond two points per pixel column, the lowest and highest
  // value of each column in their time order, which looks the same.
  s += "<polyline fill=\"none\" stroke=\"#4a74b4\" stroke-width=\"1\" stroke-linejoin=\"round\" "
       "points=\"";
  const std::size_t columns = static_cast<std::size_t>(plot_w);
  if (n <= 2 * columns) {
    for (std::size_t i = 0; i < n; ++i)
      s += num(xs(static_cast<double>(i + 1))) + "," + num(ys(p.x[i])) + " ";
  } else {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t a = c * n / columns, b = (c + 1) * n / columns;
      std::size_t imin = a, imax = a;
      for (std::size_t i = a; i < b; ++i) {
        if (p.x[i] < p.x[imin]) imin = i;
        if (p.x[i] > p.x[imax]) imax = i;
      }
      for (std::size_t i : {std::min(imin, imax), std::max(imin, imax)}) {
        s += num(xs(static_cast<double>(i + 1))) + "," + num(ys(p.x[i])) + " ";
      }
    }
  }
  s += "\"/>\n";

  // True changes (when known) under the found ones, then medians, then found changes.
  s += "<g stroke=\"#2ca02c\" stroke-width=\"2\" stroke-dasharray=\"2 4\">\n";
  for (int c : p.true_change_points) {
    const double x = xs(c - 0.5);
    s += "<line x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(top) + "\" y2=\"" +
         num(top + plot_h) + "\"/>\n";
  }
  s += "</g>\n<g stroke=\"#ff7f0e\" stroke-width=\"3\" stroke-linecap=\"butt\">\n";
  for (const Segment& g : p.segments) {
    s += "<line x1=\"" + num(xs(g.start - 0.5)) + "\" x2=\"" + num(xs(g.end + 0.5)) + "\" y1=\"" +
         num(ys(g.median)) + "\" y2=\"" + num(ys(g.median)) + "\"/>\n";
  }
  s += "</g>\n<g stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\">\n";
  for (int c : p.change_points) {
    const double x = xs(c - 0.5);
    s += "<line x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(top) + "\" y2=\"" +
         num(top + plot_h) + "\"/>\n";
  }
  s += "</g>\n<g fill=\"#d62728\" font-size=\"11\" text-anchor=\"middle\">\n";
  for (int c : p.change_points)
    s += "<text x=\"" + num(xs(c - 0.5)) + "\" y=\"" + num(top - 5) + "\">" + std::to_string(c) +
         "</text>\n";
  s += "</g>\n";

  // Frame and legend.
  s += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(plot_w) +
       "\" height=\"" + num(plot_h) + "\" fill=\"none\" stroke=\"#333\"/>\n";
  struct Key {
    const char* label;
    const char* colour;
    const char* dash;
    double w;
    bool show;
  };
  const Key keys[] = {{"series", "#4a74b4", "", 1.5, true},
                      {"segment median", "#ff7f0e", "", 3, true},
                      {"change point", "#d62728", "6 3", 1.5, true},
                      {"true change", "#2ca02c", "2 4", 2, !p.true_change_points.empty()}};
  double kx = left + plot_w - 10;
  std::string legend;
  for (int i = 3; i >= 0; --i) {
    if (!keys[i].show) continue;
    const double text_w = 7.0 * static_cast<double>(std::char_traits<char>::length(keys[i].label));
    kx -= text_w + 34;
    legend += "<line x1=\"" + num(kx) + "\" x2=\"" + num(kx + 22) + "\" y1=\"" + num(height - 16) +
              "\" y2=\"" + num(height - 16) + "\" stroke=\"" + keys[i].colour +
              "\" stroke-width=\"" + num(keys[i].w) + "\"" +
              (keys[i].dash[0] ? std::string(" stroke-dasharray=\"") + keys[i].dash + "\""
                               : std::string()) +
              "/>\n";
    legend += "<text x=\"" + num(kx + 27) + "\" y=\"" + num(height - 12) +
              "\" font-size=\"12\" fill=\"#333\">" + keys[i].label + "</text>\n";
  }
  s += legend;
  s += "</svg>\n";
  return s;
}

}  // namespace vorbr::cli
