/*
 * Checks two ways of solving symmetric linear systems, one that learns its structure at run time
 * and one generated beforehand for two fixed structures, against a Gauss-Jordan reference. A test
 * builds a structure from sets of coupled rows, fills it with repeatable random numbers, loads the
 * lower triangle into a solver and compares the solution, which replaces the right-hand side. The
 * general solver needs Setup with the structure before Solve. A generated one is cleared, loaded,
 * given its fixed rows if any, and then solved. Other tests cover the marks Setup leaves, the
 * storage layout, the acceptance of patterns and the row limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/math_helpers.h"
#include "physics/multibody/general_solver.h"
#include "physics/multibody/sparse_solver.h"

namespace {

// A symmetric structure: coupled[i][j] is true where the matrix may be non-zero.
using Structure = std::vector<std::vector<bool>>;

// Each set couples all its rows with one another, and overlapping sets add up. The diagonal is set
// for every row, so a row in no set still has a pivot: FromSets(7, {}) is a purely diagonal
// structure.
Structure FromSets(int n, const std::vector<std::vector<int>>& sets) {
    Structure s(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n), false));
    for (int i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)][static_cast<size_t>(i)] = true;
    }
    for (const std::vector<int>& set : sets) {
        for (int a : set) {
            for (int b : set) {
                s[static_cast<size_t>(a)][static_cast<size_t>(b)] = true;
            }
        }
    }
    return s;
}

// Both ends are included: Range(6, 7) gives 6 and 7. A first above last gives an empty list.
std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int i = first; i <= last; ++i) {
        rows.push_back(i);
    }
    return rows;
}

// Duplicates are kept. They do no harm in FromSets, which only sets flags to true.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> rows;
    for (const std::vector<int>& part : parts) {
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

// The structures the generated solvers were made for, written out from their definition.
Structure Pattern40() {
    // Four groups of ten rows, each with five rows of its own below 20 and five from 20 to 39. The
    // last set couples those twenty shared rows fully. Eliminating rows in ascending order creates
    // no new couplings, since the remaining neighbours of a row always lie together in one set.
    return FromSets(40, {Join({Range(0, 2), Range(6, 7), Range(20, 24)}),
                         Join({Range(3, 5), Range(8, 9), Range(25, 29)}),
                         Join({Range(10, 12), Range(16, 17), Range(30, 34)}),
                         Join({Range(13, 15), Range(18, 19), Range(35, 39)}), Range(20, 39)});
}

Structure Pattern34() {
    // Rows 15 to 17 and 21 are in both the first and the last set and so link the first group to
    // the rest. Rows 24 to 28 and 29 to 33 do the same for the other two groups.
    return FromSets(34, {Join({Range(0, 9), Range(15, 17), {21}}), Join({Range(10, 14), Range(24, 28)}),
                         Join({Range(18, 20), Range(22, 23), Range(29, 33)}),
                         Join({Range(15, 17), {21}, Range(24, 33)})});
}

// A dense n × n matrix with its row pointers.
struct Dense {
    int n;
    std::vector<double> data;
    // Start of each row within data, the form in which the solvers take a matrix. Resizing data
    // would leave these pointers dangling.
    std::vector<double*> rows;

    explicit Dense(int size)
        : n(size), data(static_cast<size_t>(size * size), 0.0), rows(static_cast<size_t>(size)) {
        for (int i = 0; i < n; ++i) {
            rows[static_cast<size_t>(i)] = data.data() + static_cast<size_t>(i * n);
        }
    }
    double& At(int i, int j) { return rows[static_cast<size_t>(i)][j]; }
};

// A symmetric positive definite matrix on the structure (diagonally dominant, random couplings), full.
Dense RandomSystem(const Structure& s, uint32_t seed) {
    const int n = static_cast<int>(s.size());
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Dense a(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            if (s[static_cast<size_t>(i)][static_cast<size_t>(j)]) {
                // Both halves are written because the reference reads the full matrix, while the
                // solvers get the lower one.
                a.At(i, j) = a.At(j, i) = value(random);
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        // The diagonal is still zero here, so the sum is 1 plus the sizes of the row's couplings.
        // With the random part of at most 0.5 either way, the diagonal exceeds those couplings by
        // 0.5 to 1.5, which keeps the matrix positive definite.
        double sum = 1.0;
        for (int j = 0; j < n; ++j) {
            sum += std::fabs(a.At(i, j));
        }
        a.At(i, i) = sum + value(random) * 0.5;
    }
    return a;
}

std::vector<double> RandomRhs(int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::vector<double> b(static_cast<size_t>(n));
    for (double& x : b) {
        x = value(random);
    }
    return b;
}

// Gauss-Jordan on the full matrix as the reference.
std::vector<double> Reference(Dense a, const std::vector<double>& b) {
    const int n = a.n;
    // One extra column holds the right-hand side, and the elimination leaves the solution there.
    std::vector<double> augmented(static_cast<size_t>(n * (n + 1)));
    std::vector<double*> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        rows[static_cast<size_t>(i)] = augmented.data() + static_cast<size_t>(i * (n + 1));
        for (int j = 0; j < n; ++j) {
            rows[static_cast<size_t>(i)][j] = a.At(i, j);
        }
        rows[static_cast<size_t>(i)][n] = b[static_cast<size_t>(i)];
    }
    EXPECT_EQ(SolveLinearSystem(rows.data(), n), 0);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<size_t>(i)] = rows[static_cast<size_t>(i)][n];
    }
    return x;
}

// The general path: the structure set up, then the lower triangle and diagonal of a and b solved.
std::vector<double> SolveGeneral(const Structure& s, Dense a, std::vector<double> b) {
    const int n = a.n;
    Dense work(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Setup wants only the structure, so ones stand for the places that may be non-zero.
            work.At(i, j) = s[static_cast<size_t>(i)][static_cast<size_t>(j)] ? 1.0 : 0.0;
        }
    }
    std::vector<double> rhs(static_cast<size_t>(n));
    GeneralSolver solver;
    EXPECT_EQ(solver.Setup(work.rows.data(), rhs.data(), n), 0);
    // Setup has overwritten the matrix with its marks, fill-in included. Without this reset they
    // would enter the solve as numbers.
    std::fill(work.data.begin(), work.data.end(), 0.0);
    for (int i = 0; i < n; ++i) {
        // The upper triangle stays zero, so a solver that relied on it would disagree with the
        // reference.
        for (int j = 0; j <= i; ++j) {
            work.At(i, j) = a.At(i, j);
        }
    }
    // The solution replaces b, which is this function's own copy.
    solver.Solve(work.rows.data(), b.data(), n);
    return b;
}

// Loads the lower triangle and diagonal of a and b into a generated solver.
void Fill(SparseSolver& solver, Dense& a, const std::vector<double>& b, const Structure& s) {
    solver.Clear();
    for (int i = 0; i < a.n; ++i) {
        for (int j = 0; j <= i; ++j) {
            // Elements off the pattern must not be written: 1190 stored numbers cannot give each
            // of 40 x 40 positions a place of its own, so such a write could land on another
            // element or outside the storage.
            if (s[static_cast<size_t>(i)][static_cast<size_t>(j)]) {
                solver.Rows()[i][j] = a.At(i, j);
            }
        }
        solver.Rhs()[i] = b[static_cast<size_t>(i)];
    }
}

Dense StructureMatrix(const Structure& s) {
    const int n = static_cast<int>(s.size());
    Dense m(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m.At(i, j) = s[static_cast<size_t>(i)][static_cast<size_t>(j)] ? 1.0 : 0.0;
        }
    }
    return m;
}

void ExpectSolutionNear(const std::vector<double>& actual, const std::vector<double>& expected,
                        double tolerance) {
    // A mismatch leaves only this helper, before the loop can index past the shorter vector; the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // The 1 keeps the bound usable near zero, and large values get a relative one: for an
        // expected 9 and a tolerance of 1e-12 the bound is 1e-11.
        EXPECT_NEAR(actual[i], expected[i], tolerance * (1.0 + std::fabs(expected[i]))) << "row " << i;
    }
}

struct PatternCase {
    int index;
    int n;
    // Number of doubles in the solver's packed storage.
    int storage;
    Structure (*structure)();
};
const PatternCase kPatterns[] = {{0, 40, 1190, Pattern40}, {1, 34, 746, Pattern34}};

} // namespace

TEST(GeneralSolver, SolvesStructuresWithAndWithoutFillIn) {
    struct Case {
        const char* what;
        Structure structure;
    };
    std::vector<std::vector<int>> chain;
    std::vector<std::vector<int>> ring;
    std::vector<std::vector<int>> arrow;
    for (int i = 0; i < 11; ++i) {
        // Each row is coupled to the next one only, so elimination in order needs no fill-in.
        chain.push_back({i, i + 1});
        ring.push_back({i, (i + 1) % 12});
        arrow.push_back({0, i + 1}); // eliminating row 0 first couples every other row
    }
    const Case cases[] = {
        {"diagonal", FromSets(7, {})},  {"chain", FromSets(12, chain)}, {"ring", FromSets(12, ring)},
        {"arrow", FromSets(12, arrow)}, {"car pattern", Pattern40()},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.structure.size());
        Dense a = RandomSystem(c.structure, 7u + static_cast<uint32_t>(n));
        const std::vector<double> b = RandomRhs(n, 99u);
        ExpectSolutionNear(SolveGeneral(c.structure, a, b), Reference(a, b), 1e-12);
    }
}

TEST(GeneralSolver, SetupMarksTheFillInOfTheElimination) {
    // A ring of four: eliminating row 0 couples rows 1 and 3.
    const Structure ring = FromSets(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    Dense m = StructureMatrix(ring);
    for (int i = 0; i < 4; ++i) {
        m.At(i, i) = 5.0; // any non-zero value counts
    }
    std::vector<double> rhs(4, 0.0);
    GeneralSolver solver;
    ASSERT_EQ(solver.Setup(m.rows.data(), rhs.data(), 4), 0);
    // 0 is uncoupled, 1 a coupling that was given, 2 one added by the elimination. The fives on
    // the diagonal come back as 1, and rows 0 and 2 stay uncoupled because row 0 is gone before
    // row 2 could gain a link to it.
    const double expected[4][4] = {{1, 1, 0, 1}, {1, 1, 1, 2}, {0, 1, 1, 1}, {1, 2, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(m.At(i, j), expected[i][j]) << i << "," << j;
        }
        // The right-hand side started at zero, so these ones come from Setup.
        EXPECT_EQ(rhs[static_cast<size_t>(i)], 1.0);
    }
}

TEST(GeneralSolver, RefusesMoreRowsThanItsByteIndicesHold) {
    // A dense 256-row structure has lists of 255 entries, the most a byte count holds.
    for (const int n : {256, 257}) {
        Dense m(n);
        std::fill(m.data.begin(), m.data.end(), 1.0);
        std::vector<double> rhs(static_cast<size_t>(n));
        GeneralSolver solver;
        // With 257 dense rows a list would need 256 entries, one more than a byte can count. Setup
        // then returns -1 and the solver stays empty.
        EXPECT_EQ(solver.Setup(m.rows.data(), rhs.data(), n), n <= GeneralSolver::kMaxRows ? 0 : -1) << n;
        EXPECT_EQ(solver.Empty(), n > GeneralSolver::kMaxRows);
    }
}

TEST(PatternSolver, LaysOutItsRowsOverPackedStorage) {
    for (const PatternCase& p : kPatterns) {
        std::unique_ptr<SparseSolver> solver = CreatePatternSolver(p.index);
        ASSERT_NE(solver, nullptr);
        const Structure s = p.structure();
        double* const storage = solver->Storage();
        // Rows are pointers into the one storage block. The offset of the last diagonal plus one
        // is the element count: 1189 + 1 = 1190 for the first pattern.
        double* const* rows = solver->Rows();
        // The last row ends with its diagonal, the last stored element.
        EXPECT_EQ(&rows[p.n - 1][p.n - 1] - storage + 1, p.storage);
        // Addresses already met. Both triangles are walked, so an element and its mirror image
        // must also have separate places.
        std::set<const double*> seen;
        for (int i = 0; i < p.n; ++i) {
            for (int j = 0; j < p.n; ++j) {
                if (s[static_cast<size_t>(i)][static_cast<size_t>(j)]) {
                    const double* element = &rows[i][j];
                    EXPECT_TRUE(element >= storage && element < storage + p.storage) << i << "," << j;
                    EXPECT_TRUE(seen.insert(element).second) << "shared element " << i << "," << j;
                }
            }
        }
    }
    // Valid indices run from 0 to the count less one; others give null.
    EXPECT_EQ(CreatePatternSolver(PatternSolverCount()), nullptr);
    EXPECT_EQ(CreatePatternSolver(-1), nullptr);
}

TEST(PatternSolver, AcceptsExactlyItsOwnPattern) {
    for (const PatternCase& p : kPatterns) {
        std::unique_ptr<SparseSolver> solver = CreatePatternSolver(p.index);
        const Structure s = p.structure();
        Dense m = StructureMatrix(s);
        EXPECT_TRUE(solver->AcceptsSize(p.n));
        EXPECT_FALSE(solver->AcceptsSize(p.n + 1));
        EXPECT_TRUE(solver->Accepts(m.rows.data(), p.n));
        // The matrix is unchanged, so the size alone must cause the refusal.
        EXPECT_FALSE(solver->Accepts(m.rows.data(), p.n - 1));
        // The lower triangle is not part of the test.
        m.At(p.n - 1, 0) = 1.0 - m.At(p.n - 1, 0);
        EXPECT_TRUE(solver->Accepts(m.rows.data(), p.n));
        m.At(p.n - 1, 0) = 1.0 - m.At(p.n - 1, 0);
        // One element of the strict upper triangle more or less, first, inside or last.
        for (const auto& [i, j] : {std::pair{0, 1}, std::pair{0, p.n - 1}, std::pair{5, 21},
                                   std::pair{p.n - 2, p.n - 1}, std::pair{11, 30}}) {
            // Flips one element, and the same line below flips it back, so each case differs from
            // the pattern in one place. Both directions occur: 5,21 is added to the 40-row pattern
            // but removed from the 34-row one, and 11,30 the other way round.
            m.At(i, j) = m.At(i, j) != 0.0 ? 0.0 : 1.0;
            EXPECT_FALSE(solver->Accepts(m.rows.data(), p.n)) << i << "," << j;
            m.At(i, j) = m.At(i, j) != 0.0 ? 0.0 : 1.0;
        }
        // Confirms that the flips were undone, so the refusals above came from single elements.
        EXPECT_TRUE(solver->Accepts(m.rows.data(), p.n));
    }
    // Each pattern refuses the other.
    Dense m34 = StructureMatrix(Pattern34());
    EXPECT_FALSE(CreatePatternSolver(0)->Accepts(m34.rows.data(), 34));
}

TEST(PatternSolver, AgreesWithTheGeneralSolverToRoundOff) {
    for (const PatternCase& p : kPatterns) {
        const Structure s = p.structure();
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Dense a = RandomSystem(s, seed);
            const std::vector<double> b = RandomRhs(p.n, seed + 100);
            std::unique_ptr<SparseSolver> solver = CreatePatternSolver(p.index);
            Fill(*solver, a, b, s);
            solver->Solve();
            const std::vector<double> generated(solver->Rhs(), solver->Rhs() + p.n);
            // The two solvers must agree ten times more closely with each other than with the
            // reference.
            ExpectSolutionNear(generated, SolveGeneral(s, a, b), 1e-13);
            ExpectSolutionNear(generated, Reference(a, b), 1e-12);
        }
    }
}

TEST(PatternSolver, DiagonalSystemGivesRhsOverDiagonal) {
    std::unique_ptr<SparseSolver> solver = CreatePatternSolver(0);
    solver->Clear();
    for (int i = 0; i < 40; ++i) {
        // Clear left the couplings at zero, so each row stands alone: row 0 gives -7 / 2 = -3.5.
        solver->Rows()[i][i] = 2.0 + i;
        solver->Rhs()[i] = 3.0 * i - 7.0;
    }
    solver->Solve();
    for (int i = 0; i < 40; ++i) {
        EXPECT_DOUBLE_EQ(solver->Rhs()[i], (3.0 * i - 7.0) / (2.0 + i)) << i;
    }
}

TEST(PatternSolver, FixRowDecouplesTheRowAsIfItDidNotExist) {
    for (const PatternCase& p : kPatterns) {
        const Structure s = p.structure();
        // The first and last rows and two between; row 21 belongs to two sets in both patterns.
        for (const int k : {0, 7, 21, p.n - 1}) {
            Dense a = RandomSystem(s, 5u);
            std::vector<double> b = RandomRhs(p.n, 6u);
            std::unique_ptr<SparseSolver> solver = CreatePatternSolver(p.index);
            Fill(*solver, a, b, s);
            // Must follow Fill, which would write the row's couplings again, and precede Solve.
            solver->FixRow(k);
            solver->Solve();

            // The reference drops row and column k.
            for (int j = 0; j < p.n; ++j) {
                // With its couplings zero, a unit diagonal and a zero right-hand side, unknown k
                // is 0 and drops out of the other equations.
                a.At(k, j) = a.At(j, k) = 0.0;
            }
            a.At(k, k) = 1.0;
            b[static_cast<size_t>(k)] = 0.0;
            const std::vector<double> expected = Reference(a, b);
            EXPECT_EQ(solver->Rhs()[k], 0.0);
            ExpectSolutionNear(std::vector<double>(solver->Rhs(), solver->Rhs() + p.n), expected, 1e-12);
        }
    }
}

TEST(PatternSolver, FixRowOutsideTheRowsAndClearBehave) {
    std::unique_ptr<SparseSolver> solver = CreatePatternSolver(1);
    const Structure s = Pattern34();
    Dense a = RandomSystem(s, 11u);
    Fill(*solver, a, RandomRhs(34, 12u), s);
    const std::vector<double> before(solver->Storage(), solver->Storage() + 746);
    const std::vector<double> rhsBefore(solver->Rhs(), solver->Rhs() + 34);
    // One past the last row, then one before the first: both calls must leave every stored number
    // as it was.
    solver->FixRow(34);
    solver->FixRow(-1);
    EXPECT_EQ(std::vector<double>(solver->Storage(), solver->Storage() + 746), before);
    EXPECT_EQ(std::vector<double>(solver->Rhs(), solver->Rhs() + 34), rhsBefore);

    // Solving first leaves worked values behind, so Clear is tested on used storage.
    solver->Solve();
    solver->Clear();
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(solver->Rhs()[i], 0.0);
        for (int j = 0; j <= i; ++j) {
            if (s[static_cast<size_t>(i)][static_cast<size_t>(j)]) {
                EXPECT_EQ(solver->Rows()[i][j], 0.0) << i << "," << j;
            }
        }
    }
}
