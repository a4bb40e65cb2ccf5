// Writes the fixed-pattern constraint solvers of the multibody library as C++: straight-line elimination on
// fixed storage addresses, with short loops through the row pointers where a run of consecutive rows needs
// the same work.
//
//   pattern_solver_gen <output.cpp>
//
// Each pattern is a list of row sets; rows i and j are coupled (a structural non-zero of the symmetric
// matrix) exactly when some set holds both. The build runs this program and compiles its output into the
// physics library, so a change of a pattern below regenerates the solvers. A pattern must produce no fill-in
// when eliminated in the natural row order; the program refuses one that does.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs of at least this many consecutive rows with the same elimination work become a loop.
constexpr size_t kMinimumLoopRun = 3;

struct RowRange {
    int first;
    int last;
};

struct Pattern {
    const char* className;
    int size;
    std::vector<std::vector<RowRange>> sets; // each set as ranges of rows
};

const std::vector<Pattern> kPatterns = {
    // A car with independent suspension at four corners: per corner a wheel-spindle joint and hinge and five
    // bars from the spindle to the chassis.
    {"PatternSolver40",
     40,
     {
         {{0, 2}, {6, 7}, {20, 24}},
         {{3, 5}, {8, 9}, {25, 29}},
         {{10, 12}, {16, 17}, {30, 34}},
         {{13, 15}, {18, 19}, {35, 39}},
         {{20, 39}},
     }},
    // A car with a rigid rear axle: both rear wheels on the axle, the axle held to the chassis by four rows,
    // independent front corners.
    {"PatternSolver34",
     34,
     {
         {{0, 9}, {15, 17}, {21, 21}},
         {{10, 14}, {24, 28}},
         {{18, 20}, {22, 23}, {29, 33}},
         {{15, 17}, {21, 21}, {24, 33}},
     }},
};

class Structure {
public:
    explicit Structure(const Pattern& pattern)
        : n_(pattern.size), coupled_(static_cast<size_t>(n_ * n_), false) {
        for (const std::vector<RowRange>& set : pattern.sets) {
            std::vector<int> members;
            for (const RowRange& range : set) {
                for (int row = range.first; row <= range.last; ++row) {
                    members.push_back(row);
                }
            }
            for (int a : members) {
                for (int b : members) {
                    coupled_[Index(a, b)] = true;
                }
            }
        }
    }

    int Size() const { return n_; }
    bool At(int i, int j) const { return coupled_[Index(i, j)]; }

    // The first row whose elimination would create a fill-in element, or -1.
    int FirstFillIn() const {
        for (int i = 0; i < n_; ++i) {
            for (int j = i + 1; j < n_; ++j) {
                for (int k = 0; k < i; ++k) {
                    if (At(j, k) && At(k, i) && !At(j, i)) {
                        return j;
                    }
                }
            }
        }
        return -1;
    }

    bool Complete() const {
        for (int i = 0; i < n_; ++i) {
            if (!At(i, i)) {
                return false;
            }
        }
        return true;
    }

private:
    size_t Index(int i, int j) const { return static_cast<size_t>(i * n_ + j); }

    int n_;
    std::vector<bool> coupled_;
};

// Packed storage: row i holds the columns first[i] … last[i].
struct Layout {
    std::vector<int> first;
    std::vector<int> last;
    std::vector<int> offset;
    int storageSize = 0;

    explicit Layout(const Structure& s) {
        for (int i = 0; i < s.Size(); ++i) {
            int lo = i;
            int hi = i;
            for (int j = 0; j < s.Size(); ++j) {
                if (s.At(i, j)) {
                    lo = std::min(lo, j);
                    hi = std::max(hi, j);
                }
            }
            first.push_back(lo);
            last.push_back(hi);
            offset.push_back(storageSize);
            storageSize += hi - lo + 1;
        }
    }

    // Storage index of row i, column 0 (the row pointer's offset); at least 0 because every row up to i
    // stores at least its diagonal.
    int RowBase(int i) const { return offset[static_cast<size_t>(i)] - first[static_cast<size_t>(i)]; }

    std::string At(int i, int j) const {
        return "a[" + std::to_string(offset[static_cast<size_t>(i)] + j - first[static_cast<size_t>(i)]) +
               "]";
    }
};

// The sum of terms[first, last) as a balanced tree of additions, one product per line: the halves do not
// wait for each other, so the processor overlaps them instead of waiting for each addition in turn.
void SumTree(const std::vector<std::string>& terms, size_t first, size_t last, const char* indent,
             std::string& out) {
    if (last - first == 1) {
        out.append(terms[first]);
        return;
    }
    const size_t middle = first + (last - first + 1) / 2;
    out.append(1, '(');
    SumTree(terms, first, middle, indent, out);
    out.append(" +\n").append(indent);
    SumTree(terms, middle, last, indent, out);
    out.append(1, ')');
}

std::string Join(const std::vector<std::string>& terms, const char* indent) {
    std::string out;
    SumTree(terms, 0, terms.size(), indent, out);
    return out;
}

void WriteSolver(std::FILE* out, const Pattern& pattern, const Structure& s, const Layout& layout) {
    const int n = s.Size();
    const char* name = pattern.className;

    // The run lengths over the strict upper triangle, row by row, the first run being non-zero.
    std::vector<int> runs;
    bool nonZero = true;
    int length = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (s.At(i, j) != nonZero) {
                runs.push_back(length);
                nonZero = s.At(i, j);
                length = 0;
            }
            ++length;
        }
    }
    runs.push_back(length);

    std::fprintf(out, "// %d rows, %d stored elements.\n", n, layout.storageSize);
    std::fprintf(out, "class %s final : public SparseSolver {\n", name);
    std::fprintf(out, "public:\n");
    std::fprintf(out, "    static constexpr int kSize = %d;\n", n);
    std::fprintf(out, "    static constexpr int kStorageSize = %d;\n\n", layout.storageSize);
    std::fprintf(out, "    %s();\n", name);
    std::fprintf(out, "    double* Rhs() override { return rhs_; }\n");
    std::fprintf(out, "    double* Storage() override { return storage_; }\n");
    std::fprintf(out, "    double** Rows() override { return rows_; }\n");
    std::fprintf(out, "    bool AcceptsSize(int n) const override { return n == kSize; }\n");
    std::fprintf(out, "    bool Accepts(const double* const* rows, int n) const override;\n");
    std::fprintf(out, "    void Solve() override;\n");
    std::fprintf(out, "    void FixRow(int k) override;\n");
    std::fprintf(out, "    void Clear() override;\n\n");
    std::fprintf(out, "private:\n");
    std::fprintf(out, "    static const int16_t kRuns[%zu];\n", runs.size());
    std::fprintf(
        out,
        "    // Per row: the first stored column, and the start of the row's storage less that column.\n");
    std::fprintf(out, "    static const int16_t kFirst[kSize];\n");
    std::fprintf(out, "    static const int16_t kRowBase[kSize];\n\n");
    std::fprintf(out, "    double storage_[kStorageSize] = {};\n");
    std::fprintf(out, "    double* rows_[kSize] = {};\n");
    std::fprintf(out, "    double rhs_[kSize] = {};\n");
    std::fprintf(out, "};\n\n");

    const auto writeTable = [&](const char* field, const std::vector<int>& values) {
        std::fprintf(out, "const int16_t %s::%s[%zu] = {", name, field, values.size());
        for (size_t v = 0; v < values.size(); ++v) {
            std::fprintf(out, "%s%s%d", v > 0 ? "," : "", v % 16 == 0 ? "\n    " : " ", values[v]);
        }
        std::fprintf(out, "\n};\n");
    };
    writeTable("kRuns", runs);
    writeTable("kFirst", layout.first);
    std::vector<int> base;
    for (int i = 0; i < n; ++i) {
        base.push_back(layout.offset[static_cast<size_t>(i)] - layout.first[static_cast<size_t>(i)]);
    }
    writeTable("kRowBase", base);
    std::fprintf(out, "\n");

    std::fprintf(out, "%s::%s() {\n", name, name);
    std::fprintf(out, "    for (int i = 0; i < kSize; ++i) {\n");
    std::fprintf(out, "        rows_[i] = storage_ + kRowBase[i];\n");
    std::fprintf(out, "    }\n}\n\n");

    std::fprintf(out, "bool %s::Accepts(const double* const* rows, int n) const {\n", name);
    std::fprintf(out, "    return n == kSize && MatchesRunLengths(rows, n, kRuns, %zu);\n}\n\n", runs.size());

    std::fprintf(out, "void %s::FixRow(int k) {\n", name);
    std::fprintf(out, "    if (k < 0 || k >= kSize) {\n        return;\n    }\n");
    std::fprintf(out, "    for (int j = kFirst[k]; j < k; ++j) {\n        rows_[k][j] = 0.0;\n    }\n");
    std::fprintf(out, "    for (int i = k + 1; i < kSize; ++i) {\n");
    std::fprintf(out, "        if (kFirst[i] <= k) {\n            rows_[i][k] = 0.0;\n        }\n    }\n");
    std::fprintf(out, "    rows_[k][k] = 1.0;\n    rhs_[k] = 0.0;\n}\n\n");

    std::fprintf(out, "void %s::Clear() {\n", name);
    std::fprintf(out, "    std::fill(std::begin(storage_), std::end(storage_), 0.0);\n");
    std::fprintf(out, "    std::fill(std::begin(rhs_), std::end(rhs_), 0.0);\n}\n\n");

    // Left-looking LDLᵀ: column i takes the products of the earlier pivots it is coupled to, then its pivot's
    // reciprocal scales the factors into the upper triangle and the right-hand side steps forward.
    std::fprintf(out, "void %s::Solve() {\n", name);
    std::fprintf(out, "    double* const a = storage_;\n    double* const b = rhs_;\n    double d;\n");
    const char* indent = "             ";
    for (int i = 0; i < n; ++i) {
        std::fprintf(out, "    // column %d\n", i);
        std::vector<std::string> terms;
        for (int k = 0; k < i; ++k) {
            if (s.At(i, k)) {
                terms.push_back(layout.At(k, i) + " * " + layout.At(i, k));
            }
        }
        if (!terms.empty()) {
            std::fprintf(out, "    %s -= %s;\n", layout.At(i, i).c_str(), Join(terms, indent).c_str());
        }
        std::fprintf(out, "    d = 1.0 / %s;\n", layout.At(i, i).c_str());
        // The rows below the pivot, each with the earlier columns it shares with the pivot's column. A run of
        // consecutive rows that share the same columns becomes one short loop through the row pointers.
        std::vector<int> below;
        std::vector<std::vector<int>> shared;
        for (int j = i + 1; j < n; ++j) {
            if (s.At(j, i)) {
                below.push_back(j);
                shared.emplace_back();
                for (int k = 0; k < i; ++k) {
                    if (s.At(j, k) && s.At(k, i)) {
                        shared.back().push_back(k);
                    }
                }
            }
        }
        for (size_t first = 0; first < below.size();) {
            size_t last = first;
            while (last + 1 < below.size() && below[last + 1] == below[last] + 1 &&
                   shared[last + 1] == shared[first]) {
                ++last;
            }
            if (last - first + 1 >= kMinimumLoopRun && !shared[first].empty()) {
                terms.clear();
                for (int k : shared[first]) {
                    terms.push_back(layout.At(k, i) + " * r[" + std::to_string(k) + "]");
                }
                std::fprintf(out, "    for (int j = %d; j <= %d; ++j) {\n", below[first], below[last]);
                std::fprintf(out, "        double* const r = rows_[j];\n");
                std::fprintf(out, "        r[%d] -= %s;\n", i, Join(terms, "                 ").c_str());
                std::fprintf(out, "        a[%d + j] = d * r[%d];\n    }\n", layout.RowBase(i), i);
                first = last + 1;
                continue;
            }
            for (size_t e = first; e <= last; ++e) {
                const int j = below[e];
                terms.clear();
                for (int k : shared[e]) {
                    terms.push_back(layout.At(k, i) + " * " + layout.At(j, k));
                }
                if (!terms.empty()) {
                    std::fprintf(out, "    %s -= %s;\n", layout.At(j, i).c_str(),
                                 Join(terms, indent).c_str());
                }
                std::fprintf(out, "    %s = d * %s;\n", layout.At(i, j).c_str(), layout.At(j, i).c_str());
            }
            first = last + 1;
        }
        terms.clear();
        for (int k = 0; k < i; ++k) {
            if (s.At(i, k)) {
                terms.push_back(layout.At(i, k) + " * b[" + std::to_string(k) + "]");
            }
        }
        if (terms.empty()) {
            std::fprintf(out, "    b[%d] = d * b[%d];\n", i, i);
        } else {
            std::fprintf(out, "    b[%d] = d * (b[%d] - (%s));\n", i, i,
                         Join(terms, "                    ").c_str());
        }
    }
    std::fprintf(out, "    // back substitution\n");
    for (int i = n - 2; i >= 0; --i) {
        std::vector<std::string> terms;
        for (int k = i + 1; k < n; ++k) {
            if (s.At(i, k)) {
                terms.push_back(layout.At(i, k) + " * b[" + std::to_string(k) + "]");
            }
        }
        if (!terms.empty()) {
            std::fprintf(out, "    b[%d] -= %s;\n", i, Join(terms, "            ").c_str());
        }
    }
    std::fprintf(out, "}\n\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pattern_solver_gen <output.cpp>\n");
        return 2;
    }
    std::vector<Structure> structures;
    for (const Pattern& pattern : kPatterns) {
        structures.emplace_back(pattern);
        const Structure& s = structures.back();
        if (!s.Complete()) {
            std::fprintf(stderr, "pattern_solver_gen: %s leaves a row without its diagonal\n",
                         pattern.className);
            return 1;
        }
        const int fill = s.FirstFillIn();
        if (fill >= 0) {
            std::fprintf(stderr, "pattern_solver_gen: %s fills in at row %d\n", pattern.className, fill);
            return 1;
        }
    }

    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "pattern_solver_gen: cannot write %s\n", temporary.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated by pattern_solver_gen from the patterns in its source; do not edit.\n");
    std::fprintf(out, "#include <algorithm>\n#include <cstdint>\n#include <iterator>\n#include <memory>\n\n");
    std::fprintf(out, "#include \"physics/multibody/sparse_solver.h\"\n\n");
    std::fprintf(out, "namespace {\n\n");
    for (size_t p = 0; p < kPatterns.size(); ++p) {
        WriteSolver(out, kPatterns[p], structures[p], Layout(structures[p]));
    }
    std::fprintf(out, "} // namespace\n\n");
    std::fprintf(out, "std::unique_ptr<SparseSolver> CreatePatternSolver(int index) {\n");
    std::fprintf(out, "    switch (index) {\n");
    for (size_t p = 0; p < kPatterns.size(); ++p) {
        std::fprintf(out, "    case %zu:\n        return std::make_unique<%s>();\n", p,
                     kPatterns[p].className);
    }
    std::fprintf(out, "    default:\n        return nullptr;\n    }\n}\n\n");
    std::fprintf(out, "int PatternSolverCount() {\n    return %zu;\n}\n", kPatterns.size());
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "pattern_solver_gen: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
