#pragma once

#include <cstdint>
#include <memory>

// A constraint solver generated for one fixed sparsity pattern: LDLᵀ elimination over packed storage of the
// pattern's structural non-zeros, as straight-line code on fixed addresses (with short loops over runs of
// rows that need the same work), without lists or index tests. Each solver object owns its matrix, row
// pointers and right-hand side; a model that picks one assembles directly into them.
//
// Row i stores the contiguous columns from its first to its last structural non-zero, and Rows()[i] is
// offset so that Rows()[i][j] addresses column j directly; only structural positions may be written.
class SparseSolver {
public:
    virtual ~SparseSolver() = default;

    virtual double* Rhs() = 0;
    virtual double* Storage() = 0;
    virtual double** Rows() = 0;
    virtual bool AcceptsSize(int n) const = 0;
    // True when n is the solver's size and the strict upper triangle of the matrix is non-zero exactly at the
    // pattern's positions.
    virtual bool Accepts(const double* const* rows, int n) const = 0;
    // Factorises the lower triangle and diagonal in place and leaves the solution in Rhs().
    virtual void Solve() = 0;
    // Row k becomes the identity row with right-hand side 0, decoupled from every other row, so that its
    // multiplier is 0. Nothing for k outside 0 … n-1.
    virtual void FixRow(int k) = 0;
    // Zeroes every stored element and the right-hand side.
    virtual void Clear() = 0;
};

// A new solver of generated pattern index (0: 40 rows, 1: 34 rows), or null past the last pattern. The
// model tries the indices in increasing order and keeps the first solver that accepts its structure.
std::unique_ptr<SparseSolver> CreatePatternSolver(int index);

// The number of generated patterns.
int PatternSolverCount();

// The pattern test shared by the generated solvers: runs holds the lengths of alternating non-zero and zero
// runs over the strict upper triangle taken row by row, the first run being non-zero.
bool MatchesRunLengths(const double* const* rows, int n, const int16_t* runs, int runCount);
