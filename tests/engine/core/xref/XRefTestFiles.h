// Small PDF files built byte by byte for the cross-reference and rebuild tests, the damage those
// tests do to real files, and the reading of qpdf's --show-xref listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace xreftest {

// One in-use row as qpdf and qmtool print it.
struct TRow {
  bool Compressed = false;
  int64_t A = 0;  // offset, or object stream number
  int64_t B = 0;  // generation, or index in the object stream
  bool operator==(const TRow& O) const { return Compressed == O.Compressed && A == O.A && B == O.B; }
};

// "N/G: uncompressed; offset = O" and "N/G: compressed; stream = S, index = I" lines; other lines
// (free rows and anything else) are skipped.
inline std::map<int64_t, TRow> ParseXRefListing(const std::string& Text) {
  std::map<int64_t, TRow> rows;
  size_t i = 0;
  while (i < Text.size()) {
    size_t e = Text.find('\n', i);
    if (e == std::string::npos) e = Text.size();
    const std::string line = Text.substr(i, e - i);
    i = e + 1;
    long long n = 0, g = 0, a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%lld/%lld: uncompressed; offset = %lld", &n, &g, &a) == 3)
      rows[n] = TRow{false, a, g};
    else if (std::sscanf(line.c_str(), "%lld/%lld: compressed; stream = %lld, index = %lld", &n, &g, &a, &b) == 4)
      rows[n] = TRow{true, a, b};
  }
  return rows;
}

// Builds a file piece by piece, remembering where each object starts.
class TPdfBuilder {
 public:
  std::string Data;
  std::map<int32_t, int64_t> Offsets;

  explicit TPdfBuilder(const std::string& Header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") : Data(Header) {}

  int64_t Pos() const { return static_cast<int64_t>(Data.size()); }
  TPdfBuilder& Raw(const std::string& S) {
    Data += S;
    return *this;
  }
  // "N G obj" Body "endobj"; returns the header's offset.
  int64_t Obj(int32_t N, const std::string& Body, int32_t G = 0) {
    const int64_t at = Pos();
    Offsets[N] = at;
    Data += std::to_string(N) + " " + std::to_string(G) + " obj\n" + Body + "\nendobj\n";
    return at;
  }
  // A classic table of the given subsections, each row (offset, generation, kind); returns the
  // offset of "xref". Rows end in " \n" (20 bytes) unless Eol says otherwise.
  struct TSub {
    int32_t First;
    std::vector<std::tuple<int64_t, int32_t, char>> Rows;
  };
  int64_t Table(const std::vector<TSub>& Subs, const std::string& TrailerDict, const std::string& Eol = " \n") {
    const int64_t at = Pos();
    Data += "xref\n";
    for (const auto& s : Subs) {
      Data += std::to_string(s.First) + " " + std::to_string(s.Rows.size()) + "\n";
      for (const auto& [off, gen, kind] : s.Rows) {
        char row[40];
        std::snprintf(row, sizeof row, "%010lld %05d %c", static_cast<long long>(off), gen, kind);
        Data += row + Eol;
      }
    }
    Data += "trailer\n" + TrailerDict + "\n";
    return at;
  }
  // Table rows for objects 0 .. Max from Offsets (free where unknown).
  std::vector<TSub> AllRows(int32_t Max) const {
    TSub s{0, {}};
    for (int32_t n = 0; n <= Max; ++n) {
      auto it = Offsets.find(n);
      if (it == Offsets.end())
        s.Rows.emplace_back(0, n == 0 ? 65535 : 0, 'f');
      else
        s.Rows.emplace_back(it->second, 0, 'n');
    }
    return {s};
  }
  // Table rows for object 0 and the objects in Offsets only, one subsection per run of consecutive
  // numbers, so a far object number costs one row instead of a row for every number below it.
  std::vector<TSub> UsedRows() const {
    std::vector<TSub> subs = {{0, {{0, 65535, 'f'}}}};
    for (const auto& [n, off] : Offsets) {
      if (n == static_cast<int64_t>(subs.back().First) + static_cast<int64_t>(subs.back().Rows.size()))
        subs.back().Rows.emplace_back(off, 0, 'n');
      else
        subs.push_back({n, {{off, 0, 'n'}}});
    }
    return subs;
  }
  // A cross-reference stream object with raw (unfiltered) row bytes; Dict holds the keys besides
  // Type, Length and the data. Returns the object's offset.
  int64_t XRefStream(int32_t N, const std::string& Dict, const std::string& RowBytes) {
    const int64_t at = Pos();
    Offsets[N] = at;
    Data += std::to_string(N) + " 0 obj\n<< /Type /XRef /Length " + std::to_string(RowBytes.size()) + " " + Dict +
            " >>\nstream\n" + RowBytes + "\nendstream\nendobj\n";
    return at;
  }
  TPdfBuilder& StartXRef(int64_t Offset) {
    Data += "startxref\n" + std::to_string(Offset) + "\n%%EOF\n";
    return *this;
  }
};

// Big-endian field bytes for stream rows.
inline std::string Field(uint64_t V, int W) {
  std::string s;
  for (int i = W - 1; i >= 0; --i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// ------------------------------------------------------------------------------------- damage

inline int64_t LastStartXRefValue(const std::string& D) {
  const size_t at = D.rfind("startxref");
  if (at == std::string::npos) return -1;
  size_t i = at + 9;
  while (i < D.size() && !(D[i] >= '0' && D[i] <= '9')) ++i;
  int64_t v = 0;
  bool any = false;
  while (i < D.size() && D[i] >= '0' && D[i] <= '9') {
    v = v * 10 + (D[i] - '0');
    any = true;
    ++i;
  }
  return any ? v : -1;
}

inline std::string CutAt(const std::string& D, int Percent) { return D.substr(0, D.size() * Percent / 100); }

inline std::string ZeroStartXRef(std::string D) {
  const size_t at = D.rfind("startxref");
  if (at == std::string::npos) return D;
  size_t i = at + 9;
  while (i < D.size() && !(D[i] >= '0' && D[i] <= '9')) ++i;
  while (i < D.size() && D[i] >= '0' && D[i] <= '9') D[i++] = '0';
  return D;
}

// Removes the section that startxref names: a table's rows up to its trailer, or a stream
// section's object (blanked, so later offsets stay).
inline std::string RemoveXRefSection(std::string D) {
  const int64_t s = LastStartXRefValue(D);
  if (s < 0 || s >= static_cast<int64_t>(D.size())) return D;
  if (D.compare(static_cast<size_t>(s), 4, "xref") == 0) {
    const size_t t = D.find("trailer", static_cast<size_t>(s));
    if (t != std::string::npos) D.erase(static_cast<size_t>(s), t - static_cast<size_t>(s));
    return D;
  }
  const size_t e = D.find("endobj", static_cast<size_t>(s));
  if (e != std::string::npos)
    for (size_t i = static_cast<size_t>(s); i < e + 6; ++i) D[i] = ' ';
  return D;
}

// Gives the newest section a Prev that names the section itself.
inline std::string PrevToItself(std::string D) {
  const int64_t s = LastStartXRefValue(D);
  if (s < 0 || s >= static_cast<int64_t>(D.size())) return D;
  const size_t open = D.find("<<", static_cast<size_t>(s));
  if (open == std::string::npos) return D;
  D.insert(open + 2, " /Prev " + std::to_string(s) + " ");
  return D;
}

// Appends a table section whose Prev names the old newest section, and gives that one a Prev
// back to the new section: a loop of two.
inline std::string PrevLoop(std::string D) {
  const int64_t s = LastStartXRefValue(D);
  if (s < 0 || s >= static_cast<int64_t>(D.size())) return D;
  const size_t open = D.find("<<", static_cast<size_t>(s));
  if (open == std::string::npos) return D;
  D.insert(open + 2, " /Prev 0000000000 ");
  const size_t holder = open + 2 + 7;
  if (!D.empty() && D.back() != '\n') D += "\n";
  const int64_t t = static_cast<int64_t>(D.size());
  D += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Prev " + std::to_string(s) + " >>\nstartxref\n" +
       std::to_string(t) + "\n%%EOF\n";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(t));
  D.replace(holder, 10, digits);
  return D;
}

}  // namespace xreftest
