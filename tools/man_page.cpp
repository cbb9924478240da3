// Writes the manual page vorbr-detect(1) in roff from the --help text, so
// the two never disagree. Run at build time; the page is installed.
//
// The help text's layout is the input: "Usage:" lines, paragraphs, and
// sections headed by a line "Title:" whose entries are indented two
// spaces, a term, two or more spaces and its description; description
// lines indented deeper than their column keep their own line.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "vorbr/vorbr_c.h"

namespace {

std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::size_t indent_of(const std::string& line) {
  const std::size_t i = line.find_first_not_of(' ');
  return i == std::string::npos ? line.size() : i;
}

std::string trimmed(const std::string& line) {
  const std::size_t a = line.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return line.substr(a, line.find_last_not_of(' ') - a + 1);
}

bool is_heading(const std::string& line) {
  return !line.empty() && line[0] != ' ' && line.back() == ':' &&
         line.find(' ') == line.rfind(' ') && line.find(": ") == std::string::npos &&
         line.size() < 40;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::istringstream help{std::string(vorbr::cli::help_text())};
  std::vector<std::string> lines;
  for (std::string line; std::getline(help, line);) lines.push_back(line);

  std::ostringstream man;
  man << ".TH VORBR\\-DETECT 1 \"\" \"vorbr " << vorbr_version() << "\" \"User Commands\"\n";
  std::size_t i = 0;
  std::vector<std::string> usage;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    std::string u = trimmed(lines[i]);
    if (u.rfind("Usage:", 0) == 0) u = trimmed(u.substr(6));
    usage.push_back(u);
  }
  // NAME: the first sentence of the description.
  std::size_t first = i;
  while (first < lines.size() && lines[first].empty()) ++first;
  std::string description;
  for (std::size_t k = first; k < lines.size() && !lines[k].empty(); ++k) {
    if (!description.empty()) description += ' ';
    description += trimmed(lines[k]);
  }
  std::string summary = description.substr(0, description.find(". "));
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  if (!summary.empty())
    summary[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(summary[0])));
  man << ".SH NAME\nvorbr\\-detect \\- " << roff(summary) << "\n.SH SYNOPSIS\n";
  for (std::size_t k = 0; k < usage.size(); ++k) {
    const std::string& u = usage[k];
    const std::size_t space = u.find(' ');
    man << (k ? ".br\n" : "") << ".B " << roff(u.substr(0, space)) << "\n";
    if (space != std::string::npos) man << roff(u.substr(space + 1)) << "\n";
  }
  man << ".SH DESCRIPTION\n";

  bool in_paragraph = false, in_list = false;
  std::size_t column = 0;  // where the current entry's description starts
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = indent_of(line);
    const bool list_line = !line.empty() && column > 0 && indent > column;
    if (in_list && !list_line) {
      man << ".fi\n";
      in_list = false;
    }
    if (line.empty()) {
      in_paragraph = false;
      column = 0;
      continue;
    }
    if (is_heading(line)) {
      man << ".SH " << roff(upper(line.substr(0, line.size() - 1))) << "\n";
      in_paragraph = false;
      column = 0;
      continue;
    }
    if (indent == 2) {  // an entry: term, two spaces or more, description
      const std::size_t gap = line.find("  ", 2);
      const std::string term = trimmed(line.substr(0, gap));
      man << ".TP\n.B " << roff(term) << "\n";
      if (gap != std::string::npos) {
        column = line.find_first_not_of(' ', gap);
        man << roff(trimmed(line.substr(column))) << "\n";
      } else {
        column = 0;
      }
      in_paragraph = true;
      continue;
    }
    if (list_line) {  // a list inside a description, laid out as in the help
      if (!in_list) man << ".nf\n";
      in_list = true;
      man << roff(line.substr(column)) << "\n";
      continue;
    }
    if (!in_paragraph) {
      man << (column > 0 ? "" : ".PP\n");
      in_paragraph = true;
    }
    man << roff(trimmed(line)) << "\n";
  }

  if (in_list) man << ".fi\n";
  if (argc < 2) {
    std::cout << man.str();
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << man.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "man_page: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
